import { readFileSync } from 'node:fs';

import { Page } from '@playwright/test';

import { FakePeer, RunningApp, expect, test } from '../fixtures/app';
import {
  HOSTILE,
  answer,
  calls,
  expectNothingRan,
  inBothThemes,
  noContent,
} from '../support/admin-platform';
import { identity, ipc, joinOrg } from '../support/native';

test.use({ timezoneId: 'UTC', viewport: { width: 1280, height: 860 } });
// Long user stories with axe checks: generous on a loaded machine; nothing here waits on time.
test.describe.configure({ timeout: 120_000 });

const ORGS = [
  {
    slug: 'acme',
    name: 'Acme Corp',
    status: 'active',
    memberCount: 3,
    openProposals: 1,
    lastVersion: 'v1.4.0',
  },
  {
    slug: 'beta-labs',
    name: 'Beta Labs',
    status: 'active',
    memberCount: 12,
    openProposals: 0,
    lastVersion: '',
  },
  {
    slug: 'old-co',
    name: 'Old Co',
    status: 'archived',
    memberCount: 1,
    openProposals: 0,
    lastVersion: 'v0.1.0',
  },
];
const USERS = [
  {
    id: 'u-ana',
    email: 'ana@example.com',
    fullName: 'Ana Pérez',
    createdAt: '2026-03-04T10:00:00Z',
  },
  {
    id: 'u-luis',
    email: 'luis@corp.io',
    fullName: 'Luis Gómez',
    createdAt: '2026-05-06T10:00:00Z',
  },
];

async function signIn(app: RunningApp, fake: FakePeer, scope = 'SUPERADMIN') {
  await joinOrg(app, 'acme', 'Acme Corp', scope, `tok-${scope}`);
  await answer(fake, 'GET', '/api/v1/me', identity(scope));
}

/** The platform side of one organisation's page. */
async function routeAcme(fake: FakePeer, orgs = ORGS) {
  await answer(fake, 'GET', '/api/v1/admin/orgs', orgs);
  await answer(fake, 'GET', '/api/v1/admin/users', USERS);
  await answer(fake, 'GET', '/api/v1/admin/orgs/acme/members', [
    { userId: 'u-ana', role: 'OWNER' },
    { userId: 'u-ghost', role: 'READ' },
  ]);
  await answer(fake, 'GET', '/api/v1/orgs/acme/tokens', [
    {
      id: 'tok-1',
      userId: 'u-luis',
      scope: 'WRITE',
      createdAt: '2026-06-01T00:00:00Z',
      lastUsedAt: '2026-06-02T00:00:00Z',
    },
    {
      id: 'tok-0',
      userId: 'u-ana',
      scope: 'READ',
      createdAt: '2026-01-01T00:00:00Z',
      revokedAt: '2026-02-01T00:00:00Z',
    },
  ]);
  await answer(fake, 'GET', '/api/v1/orgs/acme/proposals', [
    {
      id: '7',
      status: 'pending',
      message: HOSTILE,
      authorUserId: 'u-luis',
      createdAt: '2026-06-03T09:30:00Z',
    },
  ]);
}

async function saved(page: Page, click: () => Promise<void>) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return {
    name: download.suggestedFilename(),
    bytes: readFileSync((await download.path())!),
  };
}

test('dashboard and audit log: counters, paging, filters and both exports', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  const events = [
    {
      ts: '2026-12-17T08:15:00Z',
      event: 'TOKEN_REVOKED',
      actor: 'ana@example.com',
      org: 'acme',
    },
    {
      ts: '2026-12-17T07:00:00Z',
      event: 'USER_CREATED',
      actor: 'system',
      org: '',
    },
  ];
  await answer(fake, 'GET', '/api/v1/admin/stats', {
    generatedAt: '2026-12-17T08:20:00Z',
    orgs: { active: 2, archived: 1 },
    users: { total: 31, createdLast30d: 4 },
    tokens: { active: 12, revoked: 3 },
    proposals: { open: 5, merged: 40, rejected: 6 },
    audit: { lastEvents: events },
  });
  await openApp('/dashboard');

  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^Buen(os|as) \S+, Ana$/);
  await expect(
    page.getByText(/Resumen del sistema · 127\.0\.0\.1:\d+ · actualizado 08:20/),
  ).toBeVisible();
  await expect(page.locator('.kpi')).toHaveText([
    /Organizaciones\s*2\s*1 archivadas/,
    /Usuarios\s*31\s*\+4\s*últimos 30 días/,
    /Tokens activos\s*12\s*3 revocados\s*contador global pendiente/,
    /Propuestas\s*5\s*40 merged\s*6 rechazadas histórico/,
  ]);
  await expect(page.locator('.activity-row')).toHaveText([
    /ana · TOKEN_REVOKED · acme\s*17\/12 08:15/,
    /system · USER_CREATED · —/,
  ]);
  await inBothThemes(page, 'admin-dashboard');

  const first = Array.from({ length: 3 }, (_, i) => ({
    ts: `2026-12-17T09:00:0${i}Z`,
    event: ['ORG_CREATED', 'TOKEN_ISSUED', 'SUPERADMIN_RECOVERY'][i],
    actor: i === 1 ? '=HYPERLINK("http://evil.example","x")' : 'ana@example.com',
    org: 'acme',
    payload: i === 0 ? { note: HOSTILE } : {},
  }));
  await answer(fake, 'GET', '/api/v1/admin/audit', {
    entries: first,
    nextCursor: 'c-2',
  });
  await page.getByRole('link', { name: 'Ver audit log →' }).click();
  await expect(page).toHaveURL(/\/audit$/);
  await expect(page.getByText('· 3 cargados')).toBeVisible();
  await expect(page.locator('tbody tr').first()).toContainText(
    `"note": "${HOSTILE.replace(/"/g, '\\"')}"`,
  );
  await expectNothingRan(page);

  await answer(fake, 'GET', '/api/v1/admin/audit', {
    entries: [
      {
        ts: '2026-12-16T23:59:59Z',
        event: 'USER_DELETED',
        actor: 'anonymous',
        org: '',
        payload: { id: 'u9' },
      },
    ],
    nextCursor: null,
  });
  await page.getByRole('button', { name: 'Cargar más' }).click();
  await expect(page.getByRole('button', { name: 'No hay más' })).toBeDisabled();
  await expect(page.locator('tbody tr')).toHaveCount(4);
  expect((await calls(fake, 'GET', '/api/v1/admin/audit')).map((r) => r.query)).toEqual([
    'limit=100',
    'limit=100&cursor=c-2',
  ]);
  await inBothThemes(page, 'admin-audit');

  await page.getByRole('button', { name: 'Tokens' }).click();
  await expect(page.locator('tbody tr')).toHaveCount(1);
  await page.getByRole('button', { name: 'Todas' }).click();
  await page.getByRole('textbox', { name: 'Filtrar por actor, event o org…' }).fill('anonym');
  await expect(page.locator('tbody tr')).toHaveCount(1);
  await page.getByRole('textbox', { name: 'Filtrar por actor, event o org…' }).fill('');
  await expect(page.locator('tbody tr')).toHaveCount(4);

  const csv = await saved(page, () =>
    page.getByRole('button', { name: 'CSV', exact: true }).click(),
  );
  expect(csv.name).toMatch(/^audit-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.csv$/);
  const lines = csv.bytes.toString('utf8').split('\n');
  expect(lines[0]).toBe('\uFEFFts,event,actor,org,payload');
  expect(lines[2]).toBe(
    `2026-12-17T09:00:01Z,TOKEN_ISSUED,"'=HYPERLINK(""http://evil.example"",""x"")",acme,{}`,
  );
  expect(lines.length).toBe(6);

  const jsonl = await saved(page, () => page.getByRole('button', { name: 'JSONL' }).click());
  expect(jsonl.name).toMatch(/^audit-.*\.jsonl$/);
  const rows = jsonl.bytes
    .toString('utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line));
  expect(rows.map((row) => row.event)).toEqual([
    'ORG_CREATED',
    'TOKEN_ISSUED',
    'SUPERADMIN_RECOVERY',
    'USER_DELETED',
  ]);
  expect(rows[0].payload.note).toBe(HOSTILE);
});

test('organisations: create with the 409 case, rename, archive and restore', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  await routeAcme(fake, [
    ...ORGS,
    {
      slug: 'x-co',
      name: HOSTILE,
      status: 'active',
      memberCount: 0,
      openProposals: 0,
      lastVersion: '',
    },
  ]);
  await openApp('/orgs');

  await expect(page.getByText('Gestiona orgs · 3 activas · 1 archivadas')).toBeVisible();
  await expect(page.locator('tbody tr')).toHaveCount(3);
  await expect(page.getByRole('link', { name: HOSTILE })).toBeVisible();
  await expectNothingRan(page);
  await inBothThemes(page, 'admin-orgs');

  // Keyboard only: open the dialog, type, send with Enter.
  await page.getByRole('button', { name: 'Crear organización' }).focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Crear organización' });
  await expect(dialog.getByRole('textbox', { name: 'Nombre' })).toBeFocused();
  await page.keyboard.type('Órbita Ñandú 2');
  await expect(dialog.getByRole('textbox', { name: 'Slug' })).toHaveValue('orbita-nandu-2');
  await inBothThemes(page, 'admin-orgs-create', { themes: ['dark'] });
  await answer(fake, 'POST', '/api/v1/admin/orgs', { detail: 'exists' }, 409);
  await page.keyboard.press('Enter');
  await expect(dialog.getByRole('alert')).toHaveText('Ya existe una organización con ese slug.');

  await answer(
    fake,
    'POST',
    '/api/v1/admin/orgs',
    { slug: 'orbita-nandu-2', name: 'Órbita Ñandú 2' },
    201,
  );
  await answer(fake, 'GET', '/api/v1/admin/orgs', [
    ...ORGS,
    {
      slug: 'orbita-nandu-2',
      name: 'Órbita Ñandú 2',
      status: 'active',
      memberCount: 0,
      openProposals: 0,
      lastVersion: '',
    },
  ]);
  await dialog.getByRole('button', { name: 'Crear organización' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.toast')).toContainText(['Organización "orbita-nandu-2" creada']);
  await expect(page.getByRole('link', { name: 'Órbita Ñandú 2' })).toBeVisible();
  const posted = await calls(fake, 'POST', '/api/v1/admin/orgs');
  expect(JSON.parse(posted[1].body)).toEqual({
    slug: 'orbita-nandu-2',
    name: 'Órbita Ñandú 2',
  });

  await page.locator('tbody tr', { hasText: 'acme' }).locator('td').nth(1).click();
  await expect(page).toHaveURL(/\/orgs\/acme$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Acme Corp');

  await answer(fake, 'PATCH', '/api/v1/admin/orgs/acme', {
    ...ORGS[0],
    name: 'Acme Global',
  });
  await answer(fake, 'GET', '/api/v1/admin/orgs', [{ ...ORGS[0], name: 'Acme Global' }]);
  await page.getByRole('button', { name: 'Editar' }).click();
  await page.getByRole('textbox', { name: 'Nombre' }).fill('Acme Global');
  await page.getByRole('button', { name: 'Guardar' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Acme Global');
  expect(JSON.parse((await calls(fake, 'PATCH', '/api/v1/admin/orgs/acme'))[0].body)).toEqual({
    name: 'Acme Global',
  });

  await answer(
    fake,
    'DELETE',
    '/api/v1/admin/orgs/acme',
    { detail: 'archivado no permitido' },
    409,
  );
  await page.getByRole('button', { name: 'Archivar' }).click();
  const confirm = page.getByRole('dialog', { name: 'Archivar organización' });
  await confirm.getByRole('textbox').fill('acme');
  await inBothThemes(page, 'admin-org-archive', { themes: ['light'] });
  await confirm.getByRole('button', { name: 'Archivar org' }).click();
  await expect(page.locator('.toast')).toContainText(['archivado no permitido']);
  await expect(confirm).toBeVisible();

  await noContent(fake, 'DELETE', '/api/v1/admin/orgs/acme');
  await answer(fake, 'GET', '/api/v1/admin/orgs', [
    { ...ORGS[0], name: 'Acme Global', status: 'archived' },
  ]);
  await confirm.getByRole('button', { name: 'Archivar org' }).click();
  await expect(confirm).toHaveCount(0);
  await expect(page.locator('.toast')).toContainText(['Org acme archivada']);
  await expect(page.getByRole('button', { name: 'Restaurar' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Emitir token' })).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Editar' })).toBeDisabled();

  await noContent(fake, 'PATCH', '/api/v1/admin/orgs/acme');
  await answer(fake, 'GET', '/api/v1/admin/orgs', [{ ...ORGS[0], name: 'Acme Global' }]);
  await page.getByRole('button', { name: 'Restaurar' }).click();
  await expect(page.getByRole('button', { name: 'Archivar' })).toBeVisible();
  expect(JSON.parse((await calls(fake, 'PATCH', '/api/v1/admin/orgs/acme'))[1].body)).toEqual({
    status: 'active',
  });
});

test('tokens: issue one that stays on screen until saved, copy it, revoke another', async ({
  page,
  app,
  fake,
  openApp,
  context,
}) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {
    origin: app.origin,
  });
  await signIn(app, fake);
  await routeAcme(fake);
  await openApp('/orgs/acme');

  await page.getByRole('tab', { name: /Tokens/ }).click();
  await expect(page.locator('tbody tr')).toHaveText([
    /luis@corp\.io\s*tok-1\s*WRITE\s*01\/06\/2026\s*02\/06\/2026\s*Revocar/,
    /ana@example\.com\s*tok-0.*Revocado/,
  ]);
  await expect(page.getByRole('button', { name: 'Revocado' })).toBeDisabled();
  await inBothThemes(page, 'admin-org-tokens');

  await page.getByRole('button', { name: 'Emitir token' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'Emitir token' });
  await expect(dialog.getByRole('combobox', { name: 'Usuario destino' })).toBeFocused();
  await dialog.getByRole('combobox').selectOption({ label: 'luis@corp.io · Luis Gómez' });
  await dialog.getByRole('button', { name: 'ADMIN' }).click();
  await inBothThemes(page, 'admin-token-form', { themes: ['light'] });
  await answer(fake, 'POST', '/api/v1/orgs/acme/tokens', { token: 'vn_secret_0123456789' }, 201);
  await dialog.getByRole('button', { name: 'Emitir token' }).click();

  const issued = page.getByRole('dialog', { name: 'Token emitido' });
  await expect(issued).toContainText('scope ADMIN');
  await expect(issued.locator('.token-reveal')).toHaveText('vn_secret_0123456789');
  await expect(issued.getByRole('button', { name: 'Copiar' })).toBeFocused();
  await expect(issued).toContainText('Sin caducidad');
  expect(JSON.parse((await calls(fake, 'POST', '/api/v1/orgs/acme/tokens'))[0].body)).toEqual({
    userId: 'u-luis',
    scope: 'ADMIN',
    expiresAt: null,
  });

  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  await expect(issued).toBeVisible();
  await expect(issued.getByRole('button', { name: 'Cerrar' }).last()).toBeDisabled();
  await inBothThemes(page, 'admin-token-issued', { themes: ['light'] });

  await issued.getByRole('button', { name: 'Copiar' }).click();
  await expect(issued.getByRole('button', { name: 'Copiado' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('vn_secret_0123456789');

  await issued
    .getByRole('checkbox', {
      name: 'He copiado y guardado el token de forma segura',
    })
    .check();
  await issued.getByRole('button', { name: 'Cerrar' }).last().click();
  await expect(issued).toHaveCount(0);
  await expect(page.locator('.toast')).toContainText(['Token emitido']);
  await expect(page.getByText('vn_secret_0123456789')).toHaveCount(0);
  expect(
    await page.evaluate(
      () => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
    ),
  ).not.toContain('vn_secret');

  await noContent(fake, 'DELETE', '/api/v1/admin/orgs/acme/tokens/tok-1');
  await page.getByRole('button', { name: 'Revocar', exact: true }).click();
  const confirm = page.getByRole('dialog', { name: 'Revocar token' });
  await confirm.getByRole('textbox').fill('tok-1');
  await confirm.getByRole('button', { name: 'Revocar' }).click();
  await expect(confirm).toHaveCount(0);
  await expect(page.locator('.toast')).toContainText(['Token revocado']);
  expect(await calls(fake, 'DELETE', '/api/v1/admin/orgs/acme/tokens/tok-1')).toHaveLength(1);
});

test('repository: text, binary, an awkward path, an error and the archive download', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  await routeAcme(fake);
  const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');
  await answer(fake, 'GET', '/api/v1/orgs/acme/tree', {
    entries: [
      { path: 'skills', type: 'tree' },
      { path: 'skills/README.md', type: 'blob', size: 1536 },
      { path: 'docs/a #b.md', type: 'blob', size: 20 },
      { path: 'logo.png', type: 'blob', size: 3145728 },
      { path: 'broken.md', type: 'blob', size: 1 },
    ],
  });
  await answer(fake, 'GET', '/api/v1/orgs/acme/blob/skills/README.md', {
    encoding: 'base64',
    contentBase64: b64(`# Hola ñandú\n${HOSTILE}\n`),
  });
  await answer(fake, 'GET', '/api/v1/orgs/acme/blob/docs/a%20%23b.md', {
    encoding: 'base64',
    contentBase64: b64('awkward path'),
  });
  await answer(fake, 'GET', '/api/v1/orgs/acme/blob/logo.png', {
    encoding: 'base64',
    contentBase64: Buffer.from([
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff,
    ]).toString('base64'),
  });
  await answer(fake, 'GET', '/api/v1/orgs/acme/blob/broken.md', { detail: 'boom' }, 404);
  await openApp('/orgs/acme');

  await page.getByRole('tab', { name: 'Repositorio' }).click();
  const tree = page.getByRole('list', { name: 'Árbol del repositorio' });
  await expect(tree.getByRole('listitem')).toHaveText([
    'skills',
    /README\.md\s*1\.5 KB/,
    /a #b\.md\s*20 B/,
    /logo\.png\s*3\.0 MB/,
    /broken\.md/,
  ]);
  const view = page.locator('pre.repo-view');

  await tree.getByRole('button', { name: /README\.md/ }).click();
  await expect(view).toHaveText(`# Hola ñandú\n${HOSTILE}\n`);
  await expectNothingRan(page);
  await inBothThemes(page, 'admin-org-repo');

  await tree.getByRole('button', { name: /a #b\.md/ }).click();
  await expect(view).toHaveText('awkward path');
  await tree.getByRole('button', { name: /logo\.png/ }).click();
  await expect(view).toHaveText('(contenido binario)');
  await tree.getByRole('button', { name: /broken\.md/ }).click();
  await expect(view).toHaveText('(error al cargar el blob)');
  expect(await calls(fake, 'GET', '/api/v1/orgs/acme/tree')).toHaveLength(1);

  const archive = await saved(page, () =>
    page.getByRole('button', { name: 'Archive (.tar.gz)' }).click(),
  );
  expect(archive.name).toBe('acme.tar.gz');
  expect([...archive.bytes.subarray(0, 2)]).toEqual([0x1f, 0x8b]);

  await answer(
    fake,
    'GET',
    '/api/v1/orgs/acme/archive',
    { detail: 'Repositorio no disponible' },
    404,
  );
  await page.getByRole('button', { name: 'Archive (.tar.gz)' }).click();
  await expect(page.locator('.toast')).toContainText([
    'No se pudo descargar el archivo del repositorio.',
  ]);
});

test('organisation detail: general, members and proposals; an unknown slug is not found', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  await routeAcme(fake);
  await openApp('/orgs/acme');

  await expect(page.getByText('/orgs/acme · 3 miembros · 1 propuestas abiertas')).toBeVisible();
  await inBothThemes(page, 'admin-org-general');
  await page.getByRole('tab', { name: /Miembros/ }).click();
  await expect(page.locator('tbody tr')).toHaveText([
    /ana@example\.com\s*u-ana\s*OWNER/,
    /u-ghost\s*u-ghost\s*READ/,
  ]);
  await page.getByRole('tab', { name: /Propuestas/ }).click();
  await expect(page.locator('.proposal')).toContainText(`Propuesta #7`);
  await expect(page.locator('.proposal')).toContainText(HOSTILE);
  await expectNothingRan(page);

  await page.goto(app.addressWithKey('/orgs/nope'));
  await expect(page.getByRole('heading', { name: 'Organización no encontrada' })).toBeVisible();
});

test('users: create, edit, delete, and the refusal to delete an only owner', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake);
  await answer(fake, 'GET', '/api/v1/admin/users', [
    ...USERS,
    { id: 'u-x', email: 'x@corp.io', fullName: HOSTILE, createdAt: '' },
  ]);
  await openApp('/users');

  await expect(page.getByText('3 usuarios totales')).toBeVisible();
  await expect(page.locator('tbody tr').first()).toHaveText(
    /Ana Pérez\s*u-ana\s*ana@example\.com\s*04\/03\/2026/,
  );
  await expectNothingRan(page);
  await inBothThemes(page, 'admin-users');

  await page.getByRole('button', { name: 'Crear usuario' }).click();
  const create = page.getByRole('dialog', { name: 'Crear usuario' });
  await create.getByRole('textbox', { name: 'Email corporativo' }).fill(' eva@x.io');
  await create.getByRole('textbox', { name: 'Nombre completo' }).fill('Eva Ruiz');
  await expect(create.getByRole('button', { name: 'Crear usuario' })).toBeDisabled();
  await create.getByRole('textbox', { name: 'Email corporativo' }).fill('eva@x.io');
  await inBothThemes(page, 'admin-users-create', { themes: ['dark'] });
  await answer(
    fake,
    'POST',
    '/api/v1/admin/users',
    {
      id: 'u-eva',
      email: 'eva@x.io',
      fullName: 'Eva Ruiz',
      createdAt: '2026-12-17T00:00:00Z',
    },
    201,
  );
  await answer(fake, 'GET', '/api/v1/admin/users', [
    ...USERS,
    {
      id: 'u-eva',
      email: 'eva@x.io',
      fullName: 'Eva Ruiz',
      createdAt: '2026-12-17T00:00:00Z',
    },
  ]);
  await create.getByRole('button', { name: 'Crear usuario' }).click();
  await expect(page.locator('.toast')).toContainText(['Usuario eva@x.io creado']);
  await expect(page.getByText('3 usuarios totales')).toBeVisible();

  const eva = page.locator('tbody tr', { hasText: 'eva@x.io' });
  await eva.getByRole('button', { name: 'Editar' }).click();
  const edit = page.getByRole('dialog', { name: 'Editar usuario' });
  await expect(edit.getByRole('textbox', { name: 'Nombre completo' })).toBeFocused();
  await inBothThemes(page, 'admin-users-edit', { themes: ['dark'] });
  await answer(fake, 'PATCH', '/api/v1/admin/users/u-eva', {
    id: 'u-eva',
    email: 'eva@x.io',
    fullName: 'Eva R.',
    createdAt: '',
  });
  await edit.getByRole('textbox', { name: 'Nombre completo' }).fill('Eva R.');
  await edit.getByRole('button', { name: 'Guardar' }).click();
  await expect(page.locator('.toast')).toContainText(['Usuario actualizado']);
  expect(JSON.parse((await calls(fake, 'PATCH', '/api/v1/admin/users/u-eva'))[0].body)).toEqual({
    fullName: 'Eva R.',
  });

  await answer(
    fake,
    'DELETE',
    '/api/v1/admin/users/u-ana',
    { detail: 'only owner', orgs: ['acme', 'beta-labs'] },
    409,
  );
  await page
    .locator('tbody tr', { hasText: 'ana@example.com' })
    .getByRole('button', { name: 'Eliminar' })
    .click();
  let confirm = page.getByRole('dialog', { name: 'Eliminar usuario' });
  await confirm.getByRole('textbox').fill('ana@example.com');
  await confirm.getByRole('button', { name: 'Eliminar usuario' }).click();
  await expect(page.locator('.toast')).toContainText([
    'No se puede borrar: único OWNER de acme, beta-labs.',
  ]);
  await expect(confirm).toHaveCount(0);

  await noContent(fake, 'DELETE', '/api/v1/admin/users/u-eva');
  await answer(fake, 'GET', '/api/v1/admin/users', USERS);
  await eva.getByRole('button', { name: 'Eliminar' }).click();
  confirm = page.getByRole('dialog', { name: 'Eliminar usuario' });
  await confirm.getByRole('textbox').fill('eva@x.io');
  await confirm.getByRole('button', { name: 'Eliminar usuario' }).click();
  await expect(page.locator('.toast')).toContainText(['Usuario eva@x.io eliminado']);
  await expect(page.getByText('2 usuarios totales')).toBeVisible();
});

test('an ADMIN token sees only "Organizaciones"; a READ token is kept out', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await signIn(app, fake, 'ADMIN');
  await routeAcme(fake);
  await openApp('/orgs');
  const admin = page.getByRole('navigation', { name: 'Navegación' });
  await expect(page.locator('tbody tr')).toHaveCount(2);
  const links = await admin.getByRole('link').allInnerTexts();
  expect(links.slice(-1)).toEqual(['Organizaciones']);
  expect(links).not.toContain('Usuarios');
  expect(links).not.toContain('Dashboard');

  await joinOrg(app, 'beta-labs', 'Beta Labs', 'READ', 'tok-read');
  await ipc(app, 'org_set_active', { slug: 'beta-labs' });
  await answer(fake, 'GET', '/api/v1/me', identity('READ'));
  await page.goto(app.addressWithKey('/audit'));
  await expect(page).toHaveURL(/\/mis-orgs$/);
  await expect(page.locator('.toast')).toContainText(['Sin permisos para acceder a esta sección']);
  expect(await calls(fake, 'GET', '/api/v1/admin/audit')).toHaveLength(0);
});
