import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { upwardImports } from './check-layers.mjs';

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'layers-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

test('reports each import that points above its layer, and only those', () => {
  const root = tree({
    'core/a.ts': "import { x } from '../shell/x';\nimport { y } from './y';\n",
    'core/b.ts': "const page = () => import('../pages/p/p');\n",
    'core/c.spec.ts': "import { FakeBridge } from '../testing/fake-bridge';\n",
    'core/d.ts': "import { FakeBridge } from '../testing/fake-bridge';\n",
    'core/y.ts': "import { Injectable } from '@angular/core';\n",
    'shared/s.ts': "import { y } from '../core/y';\n",
    'shared/t.ts': "import type { P } from '../pages/p/p';\n",
    'pages/p/p.ts': "import { s } from '../../shared/s';\nimport { y } from '../../core/y';\n",
    'app.ts': "import { p } from './pages/p/p';\n",
  });
  try {
    assert.deepEqual(upwardImports(root).sort(), [
      "core/a.ts imports '../shell/x' (shell)",
      "core/b.ts imports '../pages/p/p' (pages)",
      "core/d.ts imports '../testing/fake-bridge' (testing)",
      "shared/t.ts imports '../pages/p/p' (pages)",
    ]);
  } finally {
    rmSync(root, { recursive: true });
  }
});
