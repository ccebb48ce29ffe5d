import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, RunningApp, expect, test } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { archiveBase64, readText, writeFiles } from '../support/claude';
import { identity, ipc, joinOrg } from '../support/native';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts');
const JSON_HEADERS = { 'Content-Type': 'application/json' };

async function answer(fake: FakePeer, method: string, path: string, body: unknown, status = 200) {
  await fake.route({ method, path, status, headers: JSON_HEADERS, body });
}

/** A screenshot and an axe check of the page as it stands, in the light theme and in the dark one. */
async function shoot(page: Page, name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const html = page.locator('html');
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await expect(html).toHaveAttribute('data-theme', theme);
    await page.screenshot({ path: join(ARTIFACTS, `${name}-${theme}.png`), animations: 'disabled' });
    await expectNoSeriousA11yViolations(page, `${name} (${theme})`);
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}

const toasts = (page: Page) => page.locator('.toast');

// Each test starts the program and the fake; a loaded machine needs the room.
test.describe.configure({ timeout: 120_000 });
const claude = (app: RunningApp, path = '') => join(app.home, '.claude', path);

test('login: bad tokens say why, a multi-org token joins its first organisation and stores the token', async ({ page, app, fake, openApp }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await openApp('/login');
  const field = page.getByLabel('Bearer token');
  await expect(field).toBeFocused();
  await expect(field).toHaveAttribute('autocomplete', 'off');
  await shoot(page, 'login');

  const attempts: Array<[unknown, number, string]> = [
    [{ detail: 'Token revoked' }, 401, 'Token inválido o expirado'],
    [{ ...identity('READ'), orgs: [] }, 200, 'El token no tiene ninguna organización asociada.'],
    [{ detail: 'boom' }, 500, 'No se pudo validar el token'],
  ];
  for (const [body, status, message] of attempts) {
    await answer(fake, 'GET', '/api/v1/me', body, status);
    await field.fill('vntr_attempt');
    await field.press('Enter');
    await expect(page.getByRole('alert')).toHaveText(message);
  }

  const multi = {
    ...identity('WRITE'),
    orgs: [
      { slug: 'acme', name: 'Acme Corp', role: 'OWNER' },
      { slug: 'beta-labs', name: 'Beta Labs', role: 'READ' },
    ],
  };
  await answer(fake, 'GET', '/api/v1/me', multi);
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] });
  await field.fill('  vntr_good_token  ');
  await page.getByRole('button', { name: 'Verificar y añadir' }).click();

  await expect(page).toHaveURL(/\/mis-orgs$/);
  await expect(page.getByRole('listitem', { name: 'Acme Corp' })).toContainText(/Remoto\s*v1\.0\.0/);
  expect((await ipc<Array<{ org_slug: string }>>(app, 'org_list')).map((o) => o.org_slug)).toEqual(['acme']);
  expect(await ipc(app, 'org_get_token', { slug: 'acme' })).toBe('vntr_good_token');
  // The token is in the credential store only: not in the address, nor in browser storage.
  expect(page.url()).not.toContain('vntr_good_token');
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  expect(stored).not.toContain('vntr_good_token');
  const calls = (await fake.requests()).filter((r) => r.path === '/api/v1/me').map((r) => r.headers['authorization']);
  expect(calls).toEqual(['Bearer vntr_attempt', 'Bearer vntr_attempt', 'Bearer vntr_attempt', 'Bearer vntr_good_token']);
});

test('sync: a collision asks first, cancel keeps the file; a re-sync keeps a file the org dropped; a failure is shown', async ({ page, app, fake, openApp }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await joinOrg(app, 'acme', 'Acme Corp', 'ADMIN', 'tok-acme');
  await answer(fake, 'GET', '/api/v1/me', identity('ADMIN'));
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] });
  writeFiles(claude(app), { 'skills/code-review/SKILL.md': 'my own review skill\n' });

  await openApp('/mis-orgs');
  const card = page.getByRole('listitem', { name: 'Acme Corp' });
  await expect(card).toContainText('Actualización disponible: sin sync → v1.0.0');
  await shoot(page, 'mis-orgs');

  await card.getByRole('button', { name: /Sincronizar/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Cambios detectados antes de sincronizar' });
  await expect(dialog.locator('.impact-line')).toHaveText([/!\s*skills\/code-review\/SKILL\.md\s*primera sync — sobreescritura/]);
  await expect(dialog).toContainText('4 archivo(s) nuevos (sin riesgo)');
  await shoot(page, 'mis-orgs-impact');
  await dialog.getByRole('button', { name: 'Cancelar' }).click();
  await expect(dialog).toHaveCount(0);
  expect(readText(claude(app, 'skills/code-review/SKILL.md'))).toBe('my own review skill\n');
  expect(existsSync(claude(app, 'agents/reviewer.md'))).toBe(false);

  await card.getByRole('button', { name: /Sincronizar/ }).click();
  await dialog.getByRole('button', { name: 'Confirmar y sincronizar' }).click();
  await expect(toasts(page).filter({ hasText: 'Sincronizado: 5 archivos en' })).toHaveCount(1);
  await expect(card).toContainText(/Local\s*v1\.0\.0/);
  await expect(card).toContainText('5 archivos sincronizados');
  expect(readText(claude(app, 'skills/code-review/SKILL.md'))).toContain('name: code-review');
  expect(await ipc(app, 'get_sync_state', { slug: 'acme' })).toMatchObject({ local_tag: 'v1.0.0' });

  // The organisation publishes v1.1.0 without the command; the user changed the agent.
  writeFiles(claude(app), { 'agents/reviewer.md': 'my tuned reviewer\n' });
  await fake.route({
    method: 'GET',
    path: '/api/v1/orgs/acme/archive',
    headers: { 'Content-Type': 'application/gzip' },
    body_base64: archiveBase64({
      'skills/code-review/SKILL.md': '---\nname: code-review\n---\nv2\n',
      'skills/code-review/references/checklist.md': '- tests\n- names\n',
      'skills/acme-onboarding/SKILL.md': '---\nname: acme-onboarding\ndescription: How acme works\n---\n\n# Onboarding\n',
      'agents/reviewer.md': '---\nname: reviewer\n---\nv2\n',
    }),
  });
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.1.0' }] });
  await page.reload();
  await expect(card).toContainText('Actualización disponible: v1.0.0 → v1.1.0');
  await card.getByRole('button', { name: /Sincronizar/ }).click();
  await expect(dialog.locator('.impact-line')).toHaveText([
    /~\s*agents\/reviewer\.md\s*cambio local se perderá/,
    /-\s*commands\/release\.md\s*ya no está en la org \(se conserva\)/,
  ]);
  await dialog.getByRole('button', { name: 'Confirmar y sincronizar' }).click();
  await expect(card).toContainText(/Local\s*v1\.1\.0/);
  expect(readText(claude(app, 'agents/reviewer.md'))).toContain('v2');
  expect(readText(claude(app, 'commands/release.md'))).toContain('Prepare a release');

  await fake.route({ method: 'GET', path: '/api/v1/orgs/acme/archive', status: 500, body: 'down' });
  await card.getByRole('button', { name: /Sincronizar/ }).click();
  // Card and toast name the same cause in words; the card keeps the native text beside it.
  const cause = 'No se pudo analizar antes de sincronizar: La plataforma no ha podido atender la petición';
  await expect(toasts(page).filter({ hasText: cause })).toHaveCount(1);
  await expect(card.getByRole('alert')).toContainText(cause);
  await expect(card.getByRole('alert')).toContainText('Server returned 500');
});

test('organisations: add a second, switch, remove the active one and then the last one', async ({ page, app, fake, openApp }) => {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok-acme');
  await joinOrg(app, 'beta-labs', 'Beta Labs', 'WRITE', 'tok-beta');
  await answer(fake, 'GET', '/api/v1/me', identity('READ'));
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [] });
  page.on('dialog', (dialog) => void dialog.accept());

  await openApp('/mis-orgs');
  const beta = page.getByRole('listitem', { name: 'Beta Labs' });
  await beta.getByRole('button', { name: 'Activar' }).click();
  await expect(toasts(page).filter({ hasText: 'Activa: Beta Labs' })).toHaveCount(1);
  await expect(beta).toHaveAttribute('aria-current', 'true');
  expect(await ipc(app, 'org_get_active')).toBe('beta-labs');

  await beta.getByRole('button', { name: 'Eliminar org' }).click();
  await expect(toasts(page).filter({ hasText: 'Eliminada: Beta Labs' })).toHaveCount(1);
  expect(await ipc(app, 'org_get_active')).toBe('acme');
  await page.getByRole('button', { name: 'Añadir org' }).click();
  await expect(page.getByRole('heading', { name: 'Añadir otra organización' })).toBeVisible();
  await page.getByRole('link', { name: 'Mis orgs' }).click();
  await expect(page.getByRole('listitem')).toHaveCount(1);
  await page.getByRole('listitem', { name: 'Acme Corp' }).getByRole('button', { name: 'Eliminar org' }).click();
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { name: 'Verificar acceso' })).toBeVisible();
  expect(await ipc(app, 'org_list')).toEqual([]);
});

test('profile: edit the name, revoke a token by typing its id, revoke the current one and land on the login', async ({ page, app, fake, openApp }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await joinOrg(app, 'acme', 'Acme Corp', 'ADMIN', 'tok-acme');
  await answer(fake, 'GET', '/api/v1/me', identity('ADMIN'));
  await answer(fake, 'GET', '/api/v1/me/tokens', [
    { id: 'tok-1', orgSlug: 'acme', scope: 'ADMIN', createdAt: '2026-03-04T12:00:00Z', currentSession: true },
    { id: 'tok-2', orgSlug: 'beta-labs', scope: 'READ', createdAt: '2026-01-02T12:00:00Z', lastUsedAt: '2026-02-01T12:00:00Z' },
  ]);
  await answer(fake, 'PATCH', '/api/v1/me', identity('ADMIN', 'Ana María'));
  await answer(fake, 'DELETE', '/api/v1/me/tokens/tok-2', {});
  await answer(fake, 'DELETE', '/api/v1/me/tokens/tok-1', {});

  await openApp('/profile');
  await expect(page.getByRole('heading', { name: 'Tu perfil' })).toBeVisible();
  await shoot(page, 'profile');
  await page.getByRole('button', { name: 'Editar' }).click();
  await page.getByLabel('Nombre completo').fill('Ana María');
  await page.getByRole('button', { name: 'Guardar' }).click();
  await expect(toasts(page).filter({ hasText: 'Perfil actualizado' })).toHaveCount(1);
  await expect(page.locator('.profile-card')).toContainText('Ana María');

  await page.getByRole('tab', { name: /Mis tokens/ }).click();
  await expect(page.getByRole('row')).toHaveText([/Org/, /acme\s*Sesión actual\s*ADMIN\s*04\/03\/2026/, /beta-labs\s*READ\s*02\/01\/2026\s*01\/02\/2026/]);
  await shoot(page, 'profile-tokens');
  await page.getByRole('button', { name: 'Revocar token tok-2' }).click();
  const dialog = page.getByRole('dialog', { name: 'Revocar token' });
  await expect(dialog.getByRole('textbox')).toBeFocused();
  await expect(dialog.getByRole('button', { name: 'Revocar token' })).toBeDisabled();
  await dialog.getByRole('textbox').fill('tok-2');
  await shoot(page, 'profile-revoke');
  await dialog.getByRole('button', { name: 'Revocar token' }).click();
  await expect(toasts(page).filter({ hasText: 'Token revocado' })).toHaveCount(1);

  await page.getByRole('button', { name: 'Revocar token tok-1' }).click();
  await dialog.getByRole('textbox').fill('tok-1');
  await dialog.getByRole('button', { name: 'Revocar token' }).click();
  await expect(page).toHaveURL(/\/login$/);
  // No shell on a revoked token; the organisation stays stored.
  await expect(page.getByRole('complementary')).toHaveCount(0);
  expect((await ipc<Array<{ org_slug: string }>>(app, 'org_list')).map((o) => o.org_slug)).toEqual(['acme']);
  const methods = (await fake.requests()).filter((r) => r.method === 'DELETE').map((r) => r.path);
  expect(methods).toEqual(['/api/v1/me/tokens/tok-2', '/api/v1/me/tokens/tok-1']);
});

test('artefacts: remote markup shows as text; staging with an overwrite and a proposal with a skip', async ({ page, app, fake, openApp }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await joinOrg(app, 'acme', 'Acme Corp', 'ADMIN', 'tok-acme');
  await answer(fake, 'GET', '/api/v1/me', identity('ADMIN'));
  writeFiles(claude(app), {
    'skills/review/SKILL.md': 'local review\n',
    'skills/review/refs/deep.md': 'deep\n',
    'memory/team.md': 'team notes\n',
    'settings.json': JSON.stringify({ mcpServers: { db: { command: 'db', env: { DB_URL: 'pg://x' } } } }),
  });
  await answer(fake, 'GET', '/api/v1/orgs/acme/tree', { ref: 'main', sha: 'x', paths: [{ path: 'skills/review/SKILL.md' }] });
  await fake.route({
    method: 'GET',
    path: '/api/v1/orgs/acme/blob',
    headers: { 'Content-Type': 'text/plain' },
    body: '<img src=x onerror="window.__ran = 1">remote review',
  });
  await answer(fake, 'POST', '/api/v1/orgs/acme/staging/ops', { ok: true });
  await answer(fake, 'POST', '/api/v1/orgs/acme/proposals', { proposalId: '17' });

  await openApp('/mis-artefactos');
  await expect(page.getByRole('heading', { name: 'Skills' })).toBeVisible();
  await page.getByRole('checkbox', { name: /review/ }).check();
  await shoot(page, 'mis-artefactos');
  await page.getByRole('button', { name: 'Añadir al staging' }).click();

  const dialog = page.getByRole('dialog', { name: 'Conflictos detectados' });
  await expect(dialog.getByLabel('Repo org')).toHaveText('<img src=x onerror="window.__ran = 1">remote review');
  await expect(dialog.locator('img')).toHaveCount(0);
  expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
  await shoot(page, 'mis-artefactos-conflicts');
  await expect(dialog.getByRole('button', { name: 'Continuar con resoluciones' })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Sobreescribir' }).click();
  await dialog.getByRole('button', { name: 'Continuar con resoluciones' }).click();
  await expect(toasts(page).filter({ hasText: '2 artefacto(s) añadidos al staging.' })).toHaveCount(1);
  const staged = (await fake.requests()).filter((r) => r.path === '/api/v1/orgs/acme/staging/ops');
  expect(staged.map((r) => /name="action"\r\n\r\n(\w+)/.exec(r.body)?.[1])).toEqual(['MODIFY', 'ADD']);
  expect(staged[0].headers['authorization']).toBe('Bearer tok-acme');
  // A sent share empties the selection.
  await expect(page.getByRole('region', { name: 'Compartir selección' })).toHaveCount(0);

  await page.getByRole('checkbox', { name: /review/ }).check();
  await page.getByRole('checkbox', { name: /team\.md/ }).check();
  await page.getByRole('button', { name: 'Compartir como propuesta' }).click();
  await dialog.getByRole('button', { name: 'Omitir' }).click();
  await dialog.getByRole('button', { name: 'Continuar con resoluciones' }).click();
  await expect(toasts(page).filter({ hasText: 'Propuesta #17 creada — pendiente de aprobación del admin.' })).toHaveCount(1);
  const [proposal] = (await fake.requests()).filter((r) => r.path === '/api/v1/orgs/acme/proposals');
  expect(JSON.parse(proposal.body)).toEqual({
    title: 'Artefactos compartidos: review, team.md',
    operations: [
      { action: 'ADD', path: 'skills/review/refs/deep.md', content: 'deep\n' },
      { action: 'ADD', path: 'memory/team.md', content: 'team notes\n' },
    ],
  });

  // A server whose env goes to the whole organisation asks first; cancelling sends nothing.
  await page.getByRole('checkbox', { name: /^db/ }).check();
  await page.getByRole('button', { name: 'Compartir como propuesta' }).click();
  const secrets = page.getByRole('dialog', { name: 'Valores que se compartirán' });
  await expect(secrets.locator('.art-secrets li')).toHaveText([/^db\s*env: DB_URL$/]);
  await shoot(page, 'mis-artefactos-secrets');
  await secrets.getByRole('button', { name: 'Cancelar' }).click();
  await expect(secrets).toHaveCount(0);
  expect((await fake.requests()).filter((r) => r.path === '/api/v1/orgs/acme/proposals')).toHaveLength(1);
});

test('a plain browser without the desktop bridge: memory-only login, desktop-only sync and scan', async ({ page, app, fake }) => {
  await page.addInitScript((url) => localStorage.setItem('vntr_backend_url', url), fake.url);
  await answer(fake, 'GET', '/api/v1/me', identity('WRITE'));
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v2.0.0' }] });
  await page.goto(`${app.origin}/login`);
  await page.getByLabel('Bearer token').fill('vntr_browser');
  await page.getByLabel('Bearer token').press('Enter');

  const card = page.getByRole('listitem', { name: 'Acme Corp' });
  await expect(card).toContainText(/Local\s*—\s*Remoto\s*v2\.0\.0/);
  await card.getByRole('button', { name: /Sincronizar/ }).click();
  await expect(toasts(page).filter({ hasText: 'Sync solo disponible en el cliente de escritorio.' })).toHaveCount(1);
  await page.getByRole('link', { name: 'Mis artefactos' }).click();
  await expect(page.getByRole('heading', { name: 'Solo disponible en el cliente de escritorio' })).toBeVisible();
  expect(await ipc(app, 'org_list')).toEqual([]);
});

/** Presses `key` until the focused element's name matches; fails after 60 presses. */
async function focusBy(page: Page, name: RegExp, key = 'Tab') {
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press(key);
    const focused = await page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      return (element?.getAttribute('aria-label') || element?.textContent || '').replace(/\s+/g, ' ').trim();
    });
    if (name.test(focused)) return;
  }
  throw new Error(`nothing named ${name} took the focus`);
}

test('keyboard only: login, organisations, the sync dialog and on to the Jira settings', async ({ page, app, fake, openApp }) => {
  await answer(fake, 'GET', '/api/v1/me', identity('READ'));
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] });
  writeFiles(claude(app), { 'agents/reviewer.md': 'mine\n' });
  await openApp('/login');

  await expect(page.getByLabel('Bearer token')).toBeFocused();
  await page.keyboard.type('vntr_keyboard');
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/\/mis-orgs$/);

  await focusBy(page, /^Sincronizar$/);
  const sync = page.getByRole('button', { name: 'Sincronizar' });
  await expect(sync).toBeFocused();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Cambios detectados antes de sincronizar' });
  await expect(dialog.getByRole('button', { name: 'Cancelar' })).toBeFocused();
  // Focus stays inside the dialog, and Escape gives it back to the button that opened it.
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(sync).toBeFocused();

  await page.keyboard.press('Enter');
  await focusBy(page, /^Confirmar y sincronizar$/);
  await page.keyboard.press('Enter');
  await expect(toasts(page).filter({ hasText: 'Sincronizado:' })).toHaveCount(1);
  expect(readText(claude(app, 'agents/reviewer.md'))).toContain('You review code.');

  await focusBy(page, /^Conexión Jira$/, 'Shift+Tab');
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/\/jira-config$/);
});
