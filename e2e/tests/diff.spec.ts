import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { expect, test } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { identity, joinOrg } from '../support/native';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts', 'diff');
const made: string[] = [];
test.afterAll(() => made.splice(0).forEach((dir) => rmSync(dir, { recursive: true, force: true })));
test.describe.configure({ timeout: 120_000 });

/** A committed project, then one change of each kind git tells apart. */
function changedProject(): string {
  const dir = mkdtempSync(join(tmpdir(), 'tarvo-e2e-diff-'));
  made.push(dir);
  const git = (...args: string[]) =>
    execFileSync('git', ['-c', 'user.name=Ana', '-c', 'user.email=ana@example.com', ...args], { cwd: dir });
  writeFileSync(join(dir, 'cambiado.txt'), 'uno\ndos\n');
  writeFileSync(join(dir, 'borrado.txt'), 'a\nb\nc\n');
  writeFileSync(join(dir, 'enlace'), 'antes\n');
  git('init', '-q', '-b', 'main');
  git('add', '-A');
  git('commit', '-q', '-m', 'inicio');
  writeFileSync(join(dir, 'cambiado.txt'), 'uno\ntres\n');
  rmSync(join(dir, 'borrado.txt'));
  rmSync(join(dir, 'enlace'));
  symlinkSync('cambiado.txt', join(dir, 'enlace'));
  writeFileSync(join(dir, 'nuevo.txt'), 'primera\nsegunda\n');
  mkdirSync(join(dir, 'carpeta'));
  writeFileSync(join(dir, 'carpeta', 'dentro.md'), '# Dentro\n');
  return dir;
}

const rows = (page: Page) => page.getByRole('group', { name: 'Archivos modificados' }).getByRole('button');

test('the diff marks a deleted file, shows an untracked one with its lines, and a type change as one row', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  const project = changedProject();
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok');
  await fake.route({ method: 'GET', path: '/api/v1/me', status: 200, headers: { 'Content-Type': 'application/json' }, body: identity('READ') });
  await page.setViewportSize({ width: 1200, height: 800 });
  await openApp(`/tarvo/diff?projectPath=${encodeURIComponent(project)}`);

  await expect(rows(page)).toHaveText([
    /^\s*–\s*borrado\.txt\s*\+0\s*-3\s*$/,
    /^\s*~\s*cambiado\.txt\s*\+1\s*-1\s*$/,
    /^\s*~\s*enlace\s*\+1\s*-1\s*$/,
    /^\s*\+\s*carpeta\/\s*\+0\s*-0\s*$/,
    /^\s*\+\s*nuevo\.txt\s*\+2\s*-0\s*$/,
  ]);
  await expect(page.getByText(/5 archivos · \+4 \/ -5/)).toBeVisible();

  const selected = () => rows(page).evaluateAll((all) => all.map((row) => row.getAttribute('aria-pressed')));
  await rows(page).filter({ hasText: 'enlace' }).click();
  expect(await selected()).toEqual(['false', 'false', 'true', 'false', 'false']);
  const link = page.getByLabel('Diff de enlace');
  await expect(link).toContainText('deleted file mode 100644');
  await expect(link).toContainText('new file mode 120000');

  await rows(page).filter({ hasText: 'nuevo.txt' }).click();
  await expect(page.getByLabel('Diff de nuevo.txt')).toHaveText(
    'diff --git a/nuevo.txt b/nuevo.txt\n--- /dev/null\n+++ b/nuevo.txt\n@@ -0,0 +1,2 @@\n+primera\n+segunda\n',
  );
  await rows(page).filter({ hasText: 'carpeta/' }).press('Enter');
  await expect(page.locator('.panel [role=status]')).toHaveText(
    'Carpeta nueva, aún sin seguimiento en git: sus archivos no se listan uno a uno.',
  );

  await rows(page).filter({ hasText: 'borrado.txt' }).click();
  mkdirSync(ARTIFACTS, { recursive: true });
  for (const width of [1200, 800]) {
    await page.setViewportSize({ width, height: 800 });
    if (width === 800) {
      // Narrow: the list goes above the text, which keeps the page's width.
      const [panel, whole] = await page.evaluate(() =>
        ['.panel', '.content__inner'].map((s) => document.querySelector(s)!.getBoundingClientRect().width),
      );
      expect(panel).toBeGreaterThan(whole * 0.8);
    }
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(ARTIFACTS, `diff-${width}-${theme}.png`), animations: 'disabled' });
      await expectNoSeriousA11yViolations(page, `diff at ${width} px`);
    }
  }
});
