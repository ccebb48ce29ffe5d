import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const PLAYWRIGHT_FIXTURE = resolve(__dirname, '..', '..', 'tests', 'fixtures', 'playwright-project');

export const HOSTILE = '<img src=x onerror="window.__pwned=1">';

const made: string[] = [];

function tempDir(prefix: string): string {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  made.push(dir);
  return dir;
}

/** Removes every folder these helpers made in this worker. */
export function removeMadeFolders(): void {
  for (const dir of made.splice(0)) rmSync(dir, { recursive: true, force: true });
}

/**
 * A folder with a stand-in for the Claude Code tool: `claude --version`
 * answers at once, `claude --print … -- <plan>` runs the plan as bash code in
 * the project folder, so a test writes the tool's behaviour as its plan.
 */
export function standInClaude(): string {
  const text =
    '#!/bin/bash\nif [ "$1" = --version ]; then echo "9.9.9 (stand-in)"; exit 0; fi\n' +
    'if [ "${@: -2:1}" = -- ]; then plan="${@: -1}"; else plan="$(cat)"; fi\neval "$plan"\n';
  // One fixed folder per script text: test files are loaded by the runner too,
  // where nothing would remove a new one, and a checkout with another version
  // of the script must not replace this one.
  const version = createHash('sha256').update(text).digest('hex').slice(0, 12);
  const dir = join(tmpdir(), `tarvo-e2e-stand-in-claude-${version}`);
  mkdirSync(dir, { recursive: true });
  const script = join(dir, `claude.${process.pid}`);
  writeFileSync(script, text);
  chmodSync(script, 0o755);
  renameSync(script, join(dir, 'claude'));
  return dir;
}

/**
 * A Node project whose build passes or fails, holding the Playwright fixture
 * suite (its real runner through node_modules).
 */
export function nodeProject(build: 'passes' | 'fails'): string {
  const dir = tempDir(`tarvo-shop-${build}-`);
  const pkg = {
    name: 'shop',
    private: true,
    scripts: { build: 'node build.js', test: 'playwright test' },
    devDependencies: { '@playwright/test': '1.66.0' },
  };
  writeFileSync(join(dir, 'package.json'), JSON.stringify(pkg, null, 2) + '\n');
  writeFileSync(
    join(dir, 'build.js'),
    build === 'passes'
      ? "console.log('compilando 3 módulos');\nconsole.log('listo');\n"
      : `for (let i = 1; i <= 60; i++) console.log('compilando módulo ' + i);\nconsole.error(${JSON.stringify(`src/app.ts(3,1): error TS2304: Cannot find name '${HOSTILE}'.`)});\nprocess.exit(2);\n`,
  );
  cpSync(join(PLAYWRIGHT_FIXTURE, 'playwright.config.js'), join(dir, 'playwright.config.js'));
  cpSync(join(PLAYWRIGHT_FIXTURE, 'tests'), join(dir, 'tests'), {
    recursive: true,
  });
  symlinkSync(join(PLAYWRIGHT_FIXTURE, 'node_modules'), join(dir, 'node_modules'));
  return dir;
}

/**
 * Commits the project, then leaves it with a modified, a deleted, an untracked
 * and non-ASCII-named files, one of the changes holding markup.
 */
export function withGitChanges(dir: string): void {
  writeFileSync(join(dir, '.gitignore'), 'node_modules\ntest-results\n');
  writeFileSync(join(dir, 'README.md'), '# Shop\n\nUna tienda.\n');
  writeFileSync(join(dir, 'ñandú.txt'), 'uno\ndos\n');
  const git = (...args: string[]) =>
    execFileSync('git', ['-c', 'user.name=Ana', '-c', 'user.email=ana@example.com', ...args], { cwd: dir });
  git('init', '-q', '-b', 'main');
  git('add', '-A');
  git('commit', '-q', '-m', 'inicio');
  writeFileSync(join(dir, 'build.js'), `// ${HOSTILE}\nconsole.log('compilando 3 módulos');\nconsole.log('listo');\n`);
  rmSync(join(dir, 'README.md'));
  writeFileSync(join(dir, 'ñandú.txt'), 'uno\ntres\n');
  writeFileSync(join(dir, 'notas.txt'), 'pendiente\n');
  mkdirSync(join(dir, 'docs'), { recursive: true });
  writeFileSync(join(dir, 'docs', 'café.md'), '# Café\n');
}
