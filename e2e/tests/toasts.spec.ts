import { mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, RunningApp, expect } from '../fixtures/app';
import { answer } from '../support/admin-platform';
import { connectAccount, testWithJiraSites } from '../support/jira';
import { identity, joinOrg } from '../support/native';
import { controlsUnderToasts } from '../support/toasts';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts', 'toasts');

const test = testWithJiraSites;

// The narrowest window the client supports, and a low one: the page's last controls sit where toasts show.
test.use({ viewport: { width: 800, height: 600 } });
test.describe.configure({ timeout: 120_000 });

const toasts = (page: Page) => page.locator('.toast');

/**
 * With the content scrolled to its top and to its end, in both themes: no
 * toast lies over a control. The page's clock stands still meanwhile, so the
 * toasts stay for the whole check.
 */
async function expectNothingCovered(page: Page, name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await pauseClock(page);
  const content = page.locator('main.content');
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const end of ['top', 'end']) {
      await content.evaluate((main, to) => (main.scrollTop = to === 'top' ? 0 : main.scrollHeight), end);
      expect(await controlsUnderToasts(page), `${name}, ${theme}, scrolled to its ${end}`).toEqual([]);
      await page.screenshot({ path: join(ARTIFACTS, `${name}-${end}-${theme}.png`), animations: 'disabled' });
    }
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await page.clock.resume();
}

/** Stops the page's clock about now; the clock runs on while the call travels, so a late target is tried again further ahead. */
async function pauseClock(page: Page) {
  for (let ahead = 200; ; ahead *= 2) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + ahead);
      return;
    } catch (error) {
      if (ahead > 3_000 || !String(error).includes('past')) throw error;
    }
  }
}

async function signIn(app: RunningApp, fake: FakePeer, scope = 'READ') {
  await joinOrg(app, 'acme', 'Acme Corp', scope, `tok-${scope}`);
  await answer(fake, 'GET', '/api/v1/me', identity(scope));
}

test('Jira settings with two accounts: the checks stack their toasts, and the second account\'s buttons stay free', async ({
  page,
  app,
  fake,
  openApp,
  cloud,
  server,
}) => {
  await signIn(app, fake);
  await connectAccount(app, cloud);
  await connectAccount(app, server);
  await page.clock.install();
  await openApp('/jira-config');
  const accounts = page.locator('.jira-account');
  await expect(accounts).toHaveCount(2);

  // Both checks at once: their toasts stack up before the first one leaves.
  await accounts.nth(0).getByRole('button', { name: 'Probar conexión' }).click();
  await accounts.nth(1).getByRole('button', { name: 'Probar conexión' }).click();
  await expect(toasts(page)).toHaveCount(2);
  await expectNothingCovered(page, 'jira-config');
  // The control that the stack used to cover is reachable by the pointer.
  await accounts.nth(1).getByRole('button', { name: 'Eliminar' }).click({ trial: true });
});

test('organisation detail: the toast of a save lies over none of the tabs and actions', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake, 'SUPERADMIN');
  const acme = { slug: 'acme', name: 'Acme Corp', status: 'active', memberCount: 1, openProposals: 0, lastVersion: 'v1.0.0' };
  await answer(fake, 'GET', '/api/v1/admin/orgs', [acme]);
  await answer(fake, 'GET', '/api/v1/admin/users', []);
  await answer(fake, 'GET', '/api/v1/admin/orgs/acme/members', []);
  await answer(fake, 'GET', '/api/v1/orgs/acme/tokens', []);
  await answer(fake, 'GET', '/api/v1/orgs/acme/proposals', []);
  await answer(fake, 'PATCH', '/api/v1/admin/orgs/acme', acme);
  await page.clock.install();
  await openApp('/orgs/acme');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Acme Corp');

  await page.getByRole('button', { name: 'Editar' }).click();
  await page.getByRole('textbox', { name: 'Nombre' }).fill('Acme Corp');
  await page.getByRole('button', { name: 'Guardar' }).click();
  await expect(toasts(page).filter({ hasText: 'Organización actualizada' })).toBeVisible();
  await expectNothingCovered(page, 'org-detail');
});

test('Mis organizaciones after a sync: the toast leaves every card\'s buttons free', async ({ page, app, fake, openApp }) => {
  await signIn(app, fake);
  await joinOrg(app, 'beta-labs', 'Beta Labs', 'READ', 'tok-beta');
  await joinOrg(app, 'gamma', 'Gamma', 'READ', 'tok-gamma');
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] });
  await page.clock.install();
  await openApp('/mis-orgs');

  const card = page.getByRole('listitem', { name: 'Acme Corp' });
  await card.getByRole('button', { name: 'Sincronizar' }).click();
  const confirm = page.getByRole('button', { name: 'Confirmar y sincronizar' });
  const synced = toasts(page).filter({ hasText: 'Sincronizado:' });
  await expect(confirm.or(synced)).toBeVisible();
  if (await confirm.isVisible()) await confirm.click();
  await expect(synced).toHaveCount(1);
  await expectNothingCovered(page, 'mis-orgs-synced');
});

test('a file in the way of the sync: the card and the toast name it with its path, the native text beside it', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] });
  // A folder where the organisation publishes a file.
  const claude = join(app.home, '.claude');
  rmSync(join(claude, 'agents'), { recursive: true, force: true });
  mkdirSync(join(claude, 'agents', 'reviewer.md', 'inside'), { recursive: true });
  await page.clock.install();
  await openApp('/mis-orgs');

  const card = page.getByRole('listitem', { name: 'Acme Corp' });
  await card.getByRole('button', { name: 'Sincronizar' }).click();
  const confirm = page.getByRole('button', { name: 'Confirmar y sincronizar' });
  const alert = card.getByRole('alert');
  await expect(confirm.or(alert)).toBeVisible();
  if (await confirm.isVisible()) await confirm.click();

  await expect(alert).toContainText('impide la sincronización');
  const note = (await alert.innerText()).replace(/\s+/g, ' ').trim();
  const toast = (await toasts(page).filter({ hasText: 'impide la sincronización' }).innerText()).trim();
  const original = (await alert.locator('.org-note__original').innerText()).trim();
  expect(original).not.toBe('');
  // The card: "<action>: <cause>" then the native text; the toast: the same, the native text in brackets.
  expect(note).toBe(`${toast.slice(0, toast.length - original.length - 3)} ${original}`);
  expect(toast.endsWith(`(${original})`)).toBe(true);
  await expectNothingCovered(page, 'mis-orgs-blocked');
});
