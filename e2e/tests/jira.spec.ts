import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Locator, Page } from '@playwright/test';

import { FakePeer, RunningApp, expect } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { JIRA_CREDENTIALS, connectAccount, jiraIssue, testWithJiraSites } from '../support/jira';
import { identity, ipc, joinOrg } from '../support/native';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts');

// Each test starts the program, a keyring and Chromium: a loaded machine needs more than the default.
const SLOW_MACHINE_TIMEOUT_MS = 90_000;

const test = testWithJiraSites;

test.describe.configure({ timeout: SLOW_MACHINE_TIMEOUT_MS });

async function signIn(app: RunningApp, fake: FakePeer) {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok');
  await fake.route({ method: 'GET', path: '/api/v1/me', status: 200, headers: { 'Content-Type': 'application/json' }, body: identity('READ') });
}

/** The native commands the page calls, in order. */
function recordCommands(page: Page): string[] {
  const seen: string[] = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/ipc/')) seen.push(decodeURIComponent(path.slice(5)));
  });
  return seen;
}

async function tabTo(page: Page, target: Locator, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((node) => node === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error('never reached by Tab');
}

const rows = (page: Page) => page.locator('.issue-row');
const keys = (page: Page) => page.locator('.issue-row__key');
const accounts = (page: Page) => page.locator('.jira-account');
const toasts = (page: Page) => page.locator('.toast');

const secretOf = (app: RunningApp, key: string) => ipc<string>(app, 'secure_get_credential', { key });

test('a Jira Cloud account with an API token is checked at once and shows as connected with its name', async ({
  page,
  app,
  fake,
  openApp,
  cloud,
}) => {
  await signIn(app, fake);
  await openApp('/jira-config');
  await expect(page.getByRole('heading', { name: 'Nueva cuenta Jira' })).toBeVisible();

  await page.getByLabel('URL de la instancia Jira *').fill(cloud.url + '/');
  await page.getByLabel('Email *').fill(JIRA_CREDENTIALS.cloud.email);
  await page.getByLabel('API Token *').fill(JIRA_CREDENTIALS.cloud.token);
  await page.getByRole('button', { name: 'Guardar configuración' }).click();

  await expect(accounts(page)).toHaveCount(1);
  await expect(accounts(page)).toContainText('Ana García');
  await expect(accounts(page)).toContainText(`${cloud.url} · Jira Cloud (API Token)`);
  await expect(accounts(page).getByText('Conectada')).toBeVisible();
  await expect(toasts(page)).toContainText(['Configuración Jira guardada', 'Cuenta Jira conectada: Ana García']);
  await expect(page.getByLabel('URL de la instancia Jira *')).toHaveValue('');

  const [stored] = await ipc<Array<{ id: string; jira_url: string; connected: boolean }>>(app, 'jira_list_accounts');
  expect(stored).toMatchObject({ jira_url: cloud.url, connected: true, display_name: 'Ana García' });
  expect(await secretOf(app, `jira-token-${stored.id}`)).toBe(JIRA_CREDENTIALS.cloud.token);
  expect(await secretOf(app, `jira-email-${stored.id}`)).toBe(JIRA_CREDENTIALS.cloud.email);
  const [check] = (await cloud.requests()).filter((r) => r.path.endsWith('/myself'));
  expect(check.path).toBe('/rest/api/3/myself');
  expect(check.headers['authorization']).toMatch(/^Basic /);

});

test('the issues of a Cloud site: default query, filters, search, priority markers, and a detail with the last five comments', async ({
  page,
  app,
  fake,
  openApp,
  cloud,
}) => {
  await signIn(app, fake);
  await connectAccount(app, cloud);
  await openApp('/issues');
  await expect(keys(page)).toHaveText(['TAR-101', 'TAR-102', 'TAR-103']);
  await expect(page.locator('.issue-row__priority')).toHaveText(['↑ High', '⬆ Highest', '→ Medium']);
  await expect(rows(page).first()).toContainText('Tarvo Dev · TAR Sprint 7 ·');
  await expect(page.getByText(/^Actualizado: \d\d\/\d\d\/\d{4} \d\d:\d\d$/)).toBeVisible();

  await page.getByRole('textbox', { name: 'Buscar en clave, título, descripción…' }).fill('SINCRONIZAN');
  await expect(keys(page)).toHaveText(['TAR-101']);
  await page.getByRole('textbox', { name: 'Buscar en clave, título, descripción…' }).fill('');
  await page.getByRole('combobox', { name: 'Tipo de issue' }).selectOption('Bug');
  await expect(keys(page)).toHaveText(['TAR-102']);
  await page.getByRole('combobox', { name: 'Proyecto' }).selectOption('Tarvo Dev');
  await page.getByRole('combobox', { name: 'Tipo de issue' }).selectOption('Epic');
  await expect(page.getByText('No hay issues que coincidan con los filtros.')).toBeVisible();
  await page.getByRole('combobox', { name: 'Tipo de issue' }).selectOption('');

  await rows(page).filter({ hasText: 'TAR-101' }).click();
  await expect(page).toHaveURL(/\/issue-detail\/TAR-101$/);
  await expect(page.getByRole('heading', { name: 'Sincronizar skills al iniciar la aplicación' })).toBeVisible();
  await expect(page.locator('.issue-comment__body')).toHaveText([
    '¿Cubrimos el caso sin red?',
    'Sí, con un reintento.',
    'Revisado, un par de notas.',
    'Notas resueltas.',
    'Listo para QA.',
  ]);
  await expect(page.locator('.issue-detail__facts')).toContainText('Épica');
  await expect(page.locator('.issue-detail__facts')).toContainText('TAR-90');
  await expect(page.locator('.issue-badge--label')).toHaveText(['sync', 'desktop']);

  const quick = page.getByRole('textbox', { name: 'Buscar por clave (ej: PROJ-1234)…' });
  await quick.fill(' tar-102 ');
  await quick.press('Enter');
  await expect(page).toHaveURL(/\/issue-detail\/TAR-102$/);
  await expect(page.getByRole('heading', { name: 'Error al guardar la cuenta Jira' })).toBeVisible();
  // Its description is a document, not a text.
  await expect(page.getByText('Sin descripción')).toBeVisible();

  await page.getByRole('button', { name: 'Iniciar tarvo de desarrollo' }).click();
  await expect(page).toHaveURL(/\/tarvo\/config\?issueKey=TAR-102$/);
});

test('a wrong token shows the failed check; deleting the account removes both of its secrets', async ({ page, app, fake, openApp, cloud }) => {
  await signIn(app, fake);
  await openApp('/jira-config');
  await page.getByLabel('URL de la instancia Jira *').fill(cloud.url);
  await page.getByLabel('Email *').fill(JIRA_CREDENTIALS.cloud.email);
  await page.getByLabel('API Token *').fill('wrong-token');
  await page.getByRole('button', { name: 'Guardar configuración' }).click();

  await expect(accounts(page).locator('.jira-account__error')).toHaveText('Credenciales inválidas (401 Unauthorized)');
  await expect(accounts(page).getByText('Sin verificar')).toBeVisible();
  await expect(toasts(page).filter({ hasText: 'No se pudo conectar con Jira: Credenciales inválidas (401 Unauthorized)' })).toBeVisible();
  await expect(toasts(page).filter({ hasText: 'Cuenta Jira conectada' })).toHaveCount(0);

  await page.getByRole('link', { name: 'Issues Jira' }).click();
  await expect(page.getByRole('alert')).toHaveText(
    'No se pudo conectar con Jira: No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.',
  );
  await expect(page.getByText('No hay issues que coincidan con los filtros.')).toBeVisible();

  await page.getByRole('link', { name: 'Conexión Jira' }).click();
  const [account] = await ipc<Array<{ id: string }>>(app, 'jira_list_accounts');
  expect(await secretOf(app, `jira-email-${account.id}`)).toBe(JIRA_CREDENTIALS.cloud.email);
  await accounts(page).getByRole('button', { name: 'Eliminar' }).click();
  await expect(accounts(page)).toHaveCount(0);
  await expect(toasts(page).filter({ hasText: 'Cuenta Jira eliminada' })).toBeVisible();
  expect(await ipc(app, 'jira_list_accounts')).toEqual([]);
  for (const key of [`jira-token-${account.id}`, `jira-email-${account.id}`]) {
    await expect(secretOf(app, key)).rejects.toThrow(/keyring read failed/);
  }
});

test('by keyboard: a Server account with a personal access token, then an edit without a new token that writes no secret and stays connected', async ({
  page,
  app,
  fake,
  openApp,
  server,
}) => {
  await signIn(app, fake);
  const commands = recordCommands(page);
  await openApp('/jira-config');
  const url = page.getByLabel('URL de la instancia Jira *');
  await expect(url).toBeVisible();
  await tabTo(page, url);
  await page.keyboard.type(server.url);
  await page.keyboard.press('Tab');
  await page.keyboard.press('ArrowDown'); // Jira Server/DC
  await expect(page.getByLabel('Tipo de autenticación *')).toHaveValue('pat');
  await expect(page.getByLabel('Email *')).toHaveCount(0);
  await page.keyboard.press('Tab');
  await expect(page.getByLabel('Personal Access Token (PAT) *')).toBeFocused();
  await page.keyboard.type(JIRA_CREDENTIALS.server.token);
  await page.keyboard.press('Enter');

  await expect(accounts(page).getByText('Conectada')).toBeVisible();
  await expect(accounts(page)).toContainText('Jira Server/DC (PAT)');
  const myself = (await server.requests()).filter((r) => r.path.endsWith('/myself'));
  expect(myself.map((r) => [r.path, r.headers['authorization']])).toEqual([
    ['/rest/api/2/myself', `Bearer ${JIRA_CREDENTIALS.server.token}`],
  ]);
  const [account] = await ipc<Array<{ id: string; email?: string }>>(app, 'jira_list_accounts');
  expect(account.email).toBeUndefined();
  await expect(secretOf(app, `jira-email-${account.id}`)).rejects.toThrow(/keyring read failed/);

  // Edit and save without typing a new token.
  commands.length = 0;
  await tabTo(page, accounts(page).getByRole('button', { name: 'Editar' }));
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Editar cuenta Jira' })).toBeVisible();
  await expect(page.getByText('Configurado')).toBeVisible();
  await tabTo(page, page.getByRole('button', { name: 'Guardar configuración' }));
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Nueva cuenta Jira' })).toBeVisible();
  await expect(accounts(page).getByText('Conectada')).toBeVisible();
  // The account showed "Conectada" before the edit too: wait for the check
  // itself, which comes after the save.
  await expect.poll(() => commands).toContain('verify_jira_connection');
  expect(commands).not.toContain('secure_save_credential');
  expect(await secretOf(app, `jira-token-${account.id}`)).toBe(JIRA_CREDENTIALS.server.token);
});

test('by keyboard: the issues of a Server site, a Jira error over the cached list, and a row opened with Enter', async ({
  page,
  app,
  fake,
  openApp,
  server,
}) => {
  await signIn(app, fake);
  await connectAccount(app, server);
  await openApp('/issues');
  await expect(keys(page)).toHaveText(['OPS-7', 'OPS-8']);

  // Jira fails on the next refresh: the list stays under the banner.
  await server.route({ method: 'GET', path: '/rest/api/2/search', status: 500, body: '' });
  await tabTo(page, page.getByRole('button', { name: 'Actualizar' }));
  await page.keyboard.press('Enter');
  await expect(page.getByRole('alert')).toHaveText(
    /^\s*No se pudo conectar con Jira: Error HTTP 500 Internal Server Error\s+— Cache de \d\d\/\d\d\/\d{4} \d\d:\d\d\s*$/,
  );
  await expect(keys(page)).toHaveText(['OPS-7', 'OPS-8']);
  await expect(page.getByText(/^Actualizado:/)).toHaveCount(0);

  await tabTo(page, rows(page).first());
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/\/issue-detail\/OPS-7$/);
  await expect(page.locator('.issue-comment__body')).toHaveText(['Pedido a seguridad.', 'Recibido.']);
});

test('markup in Jira texts shows as text and runs nothing', async ({ page, app, fake, openApp, server }) => {
  const hostile = '<img src=x onerror="window.__jiraHit=1">';
  await server.setIssues([
    jiraIssue('OPS-66', {
      summary: hostile,
      description: `h2. ${hostile}`,
      labels: [hostile],
      comment: {
        comments: [{ id: '1', author: { displayName: hostile }, body: hostile, created: '2026-12-01T10:00:00.000+0100' }],
        total: 1,
        maxResults: 1,
        startAt: 0,
      },
    }),
  ]);
  await signIn(app, fake);
  await connectAccount(app, server);
  await openApp('/issues');

  await expect(page.locator('.issue-row__summary')).toHaveText(hostile);
  await rows(page).first().click();
  await expect(page.locator('.issue-comment__body')).toHaveText(hostile);
  await expect(page.locator('.issue-comment__author')).toHaveText(hostile);
  await expect(page.locator('.issue-detail__description')).toHaveText(`h2. ${hostile}`);
  await expect(page.locator('main img, .content img')).toHaveCount(0);
  expect(await page.evaluate(() => (window as unknown as { __jiraHit?: number }).__jiraHit)).toBeUndefined();
});

test('each Jira page in both themes: screenshots, and no serious accessibility violation', async ({ page, app, fake, openApp, cloud }) => {
  await signIn(app, fake);
  await connectAccount(app, cloud);
  await ipc(app, 'jira_save_account_config', { config: { id: 'acc-server', jira_url: 'https://jira.example.org', auth_type: 'pat' } });
  await page.setViewportSize({ width: 1200, height: 900 });
  mkdirSync(ARTIFACTS, { recursive: true });

  const shots: Array<[string, string, (page: Page) => Promise<void>]> = [
    ['jira-config', '/jira-config', async (p) => void (await expect(accounts(p)).toHaveCount(2))],
    ['issues', '/issues', async (p) => void (await expect(keys(p)).toHaveCount(3))],
    ['issue-detail', '/issue-detail/TAR-101', async (p) => void (await expect(p.locator('.issue-comment')).toHaveCount(5))],
  ];
  await openApp('/jira-config');
  for (const theme of ['light', 'dark']) {
    if (theme === 'dark') await page.getByRole('button', { name: 'Modo oscuro' }).click();
    await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
    for (const [name, path, ready] of shots) {
      await page.evaluate((to) => {
        history.pushState({}, '', to);
        dispatchEvent(new PopStateEvent('popstate'));
      }, path);
      await ready(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS, `${name}-${theme}.png`), animations: 'disabled', fullPage: true });
      await expectNoSeriousA11yViolations(page, `${name} (${theme})`);
    }
  }
});
