import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, WEB_ORIGIN, expect, test } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { identity, ipc, joinOrg } from '../support/native';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts');

async function answerIdentity(fake: FakePeer, body: unknown, status = 200) {
  await fake.route({ method: 'GET', path: '/api/v1/me', status, headers: { 'Content-Type': 'application/json' }, body });
}

const sidebar = (page: Page) => page.getByRole('complementary');
const navigation = (page: Page) => page.getByRole('navigation', { name: 'Navegación' });
const navLabels = (page: Page) => navigation(page).getByRole('link').allInnerTexts();

test('logged out, every address leads to the login page with no sidebar', async ({ page, openApp }) => {
  await openApp('/issues');
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { name: 'Verificar acceso' })).toBeVisible();
  await expect(sidebar(page)).toHaveCount(0);

  await page.goto(page.url().replace('/login', '/orgs/acme'));
  await expect(page).toHaveURL(/\/login$/);
});

const SCOPES: Array<[string, string[]]> = [
  ['READ', []],
  ['ADMIN', ['Organizaciones']],
  ['SUPERADMIN', ['Dashboard', 'Organizaciones', 'Usuarios', 'Audit log']],
];

for (const [scope, adminItems] of SCOPES) {
  test(`with a stored organisation and a ${scope} token the shell shows its navigation`, async ({ page, app, fake, openApp }) => {
    await joinOrg(app, 'acme', 'Acme Corp', scope, `tok-${scope}`);
    await answerIdentity(fake, identity(scope));

    await openApp('/');

    await expect(page).toHaveURL(/\/mis-orgs$/);
    await expect(sidebar(page).getByText('cliente · v0.4.8')).toBeVisible();
    await expect(page.getByRole('button', { name: /Acme Corp/ })).toContainText(`${scope} · acme`);
    const personal = ['Issues Jira', 'Conexión Jira', 'Nuevo tarvo', 'Requisitos/ADRs', 'Mis orgs', 'Mis artefactos', 'Perfil'];
    await expect(navigation(page).getByRole('link')).toHaveCount(personal.length + adminItems.length);
    expect(await navLabels(page)).toEqual([...personal, ...adminItems]);
    await expect(navigation(page).getByText('Administración', { exact: true })).toHaveCount(adminItems.length > 0 ? 1 : 0);
    await expect(page.getByRole('link', { name: /Ana Pérez/ })).toContainText(scope);

    const [me] = (await fake.requests()).filter((r) => r.method === 'GET' && r.path === '/api/v1/me');
    expect(me.headers['authorization']).toBe(`Bearer tok-${scope}`);
  });
}

test('a READ user opening an administration page is warned and lands on "Mis orgs"', async ({ page, app, fake, openApp }) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok');
  await answerIdentity(fake, identity('READ'));

  await openApp('/orgs/acme');

  await expect(page).toHaveURL(/\/mis-orgs$/);
  await expect(page.locator('.toast')).toHaveText(['Sin permisos para acceder a esta sección']);
});

test('the theme toggle persists across reloads; screenshots of both themes', async ({ page, app, fake, openApp }) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'SUPERADMIN', 'tok');
  await joinOrg(app, 'beta-labs', 'Beta Labs', 'READ', 'tok-beta');
  await answerIdentity(fake, identity('SUPERADMIN'));
  await page.setViewportSize({ width: 1200, height: 800 });
  mkdirSync(ARTIFACTS, { recursive: true });

  await openApp('/issue-detail/ABC-1');
  const html = page.locator('html');
  await expect(html).toHaveAttribute('data-theme', 'light');
  await expect(page.getByRole('navigation', { name: 'Ruta' })).toHaveText(/Tarvo Dev\s*Issues Jira\s*ABC-1/);
  expect(await page.evaluate(() => localStorage.getItem('vntr_theme'))).toBe('system');
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(ARTIFACTS, 'shell-light.png'), animations: 'disabled' });
  await expectNoSeriousA11yViolations(page, 'shell');

  await page.getByRole('button', { name: 'Modo oscuro' }).click();
  await expect(html).toHaveAttribute('data-theme', 'dark');

  await page.reload();
  await expect(sidebar(page)).toBeVisible();
  await expect(html).toHaveAttribute('data-theme', 'dark');
  await expect(page.getByRole('button', { name: 'Modo claro' })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('vntr_theme'))).toBe('dark');
  // The names some pages use follow the theme as well.
  const tokens = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return ['--surface', '--text', '--border', '--bg-code'].map((name) => style.getPropertyValue(name).trim());
  });
  expect(tokens).toEqual(['#131318', '#f3f3f7', '#25252e', '#1a1a21']);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(ARTIFACTS, 'shell-dark.png'), animations: 'disabled' });
  await expectNoSeriousA11yViolations(page, 'shell');

  await page.getByRole('button', { name: /Acme Corp/ }).click();
  await expect(page.getByRole('menu')).toContainText('Cambiar de organización');
  await page.screenshot({ path: join(ARTIFACTS, 'shell-dark-switcher.png'), animations: 'disabled' });
  await expectNoSeriousA11yViolations(page, 'shell with the organisation switcher open');

  await page.getByRole('button', { name: 'Modo claro' }).click();
  await page.reload();
  await expect(html).toHaveAttribute('data-theme', 'light');
  await page.getByRole('button', { name: /Acme Corp/ }).click();
  await page.screenshot({ path: join(ARTIFACTS, 'shell-light-switcher.png'), animations: 'disabled' });
});

test('a 401 from the platform sends the user to the login page with the session message', async ({ page, app, fake, openApp }) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'expired');
  await answerIdentity(fake, { detail: 'token expired' }, 401);

  await openApp('/mis-orgs');

  await expect(page).toHaveURL(/\/login$/);
  await expect(page.locator('.toast')).toHaveText(['Tu sesión ha caducado. Vuelve a iniciar sesión.']);
  // The stored organisation and its token stay.
  expect((await ipc<Array<{ org_slug: string }>>(app, 'org_list')).map((o) => o.org_slug)).toEqual(['acme']);
  expect(await ipc(app, 'org_get_token', { slug: 'acme' })).toBe('expired');
});

test('switching organisations asks for the identity with the new token', async ({ page, app, fake, openApp }) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'SUPERADMIN', 'tok-acme');
  await joinOrg(app, 'beta-labs', 'Beta Labs', 'READ', 'tok-beta');
  await answerIdentity(fake, identity('SUPERADMIN'));
  await openApp('/users');
  await expect(page).toHaveURL(/\/users$/);

  await answerIdentity(fake, identity('READ', 'Bea Ruiz'));
  await page.getByRole('button', { name: /Acme Corp/ }).click();
  await page.getByRole('menuitem', { name: /Beta Labs/ }).click();

  // The users page is out of reach for READ: back to "Mis orgs".
  await expect(page).toHaveURL(/\/mis-orgs$/);
  await expect(page.getByRole('button', { name: /Beta Labs/ })).toContainText('READ · beta-labs');
  await expect(page.getByRole('link', { name: /Bea Ruiz/ })).toBeVisible();
  expect(await ipc(app, 'org_get_active')).toBe('beta-labs');
  const tokens = (await fake.requests()).filter((r) => r.path === '/api/v1/me').map((r) => r.headers['authorization']);
  expect(tokens).toEqual(['Bearer tok-acme', 'Bearer tok-beta']);
});

test('logging out of one of two organisations keeps the other; out of the last one shows the bare login page', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok-acme');
  await joinOrg(app, 'beta-labs', 'Beta Labs', 'READ', 'tok-beta');
  await answerIdentity(fake, identity('READ'));
  await openApp('/profile');

  await page.getByRole('button', { name: 'Cerrar sesión' }).click();
  await expect(page).toHaveURL(/\/mis-orgs$/);
  await expect(page.getByRole('button', { name: /Beta Labs/ })).toBeVisible();

  await page.getByRole('button', { name: 'Cerrar sesión' }).click();
  await expect(page).toHaveURL(/\/login$/);
  await expect(sidebar(page)).toHaveCount(0);
  expect(await ipc(app, 'org_list')).toEqual([]);
  await expect(ipc(app, 'org_get_token', { slug: 'acme' })).rejects.toThrow(/keyring read failed/);
});

test('the start page carries the token sets inline, so the first paint has its colours', async ({ app }) => {
  const html = await (await fetch(`${app.origin}/`)).text();
  const inline = [...html.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]).join('\n');
  expect(inline).toMatch(/:root\s*\{[^}]*--bg-canvas:\s*#fff/);
  expect(inline).toMatch(/:root\[data-theme="dark"\]\s*\{[^}]*--bg-canvas:\s*#0c0c10/);
  expect(inline).toMatch(/body\s*\{[^}]*font-family/);
  expect(html).toMatch(/<link rel="stylesheet" href="styles-[^"]+\.css" media="print" onload="this\.media='all'">/);
});

test('a newer published version shows the download banner', async ({ page, app, fake, openApp }) => {
  await page.route(`${WEB_ORIGIN}/downloads/latest.json`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: '{"version":"0.5.0"}' }),
  );
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok');
  await answerIdentity(fake, identity('READ'));

  await openApp('/');

  const banner = page.getByRole('link', { name: /Nueva versión disponible/ });
  await expect(banner).toContainText('v0.4.8 → v0.5.0');
  await expect(banner).toHaveAttribute('href', `${WEB_ORIGIN}/downloads/`);
  await expect(banner).toHaveAttribute('target', '_blank');
});
