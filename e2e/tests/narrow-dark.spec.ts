import AxeBuilder from '@axe-core/playwright';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { Page } from '@playwright/test';

import { expect, test } from '../fixtures/app';
import { ARTIFACTS, answer } from '../support/admin-platform';
import { identity, joinOrg } from '../support/native';
import { useTheme } from '../support/theme';

// The narrowest window the client supports.
test.use({ timezoneId: 'UTC', viewport: { width: 800, height: 700 } });
// Sixteen page loads and six tab panels with an axe pass each: generous on a loaded machine.
test.describe.configure({ timeout: 360_000 });

const LONG = 'Organización con un nombre bastante largo para la prueba';
const ORGS = Array.from({ length: 30 }, (_, i) => ({
  slug: `org-${i}-con-slug-largo`,
  name: i === 0 ? LONG : `Org ${i}`,
  status: i % 4 === 0 ? 'archived' : 'active',
  memberCount: i,
  openProposals: i % 3,
  lastVersion: `v1.${i}.0`,
}));
const USERS = Array.from({ length: 30 }, (_, i) => ({
  id: `u-${i}-0123456789abcdef`,
  email: `usuario.${i}.con.correo.largo@ejemplo-corporativo.com`,
  fullName: `Usuario Número ${i}`,
  createdAt: '2026-03-04T10:00:00Z',
}));
const EVENTS = Array.from({ length: 20 }, (_, i) => ({
  ts: `2026-12-17T08:${String(i).padStart(2, '0')}:00Z`,
  event: i % 2 ? 'TOKEN_REVOKED' : 'ORG_MEMBER_ADDED',
  actor: `usuario.${i}@ejemplo-corporativo.com`,
  org: 'org-0-con-slug-largo',
  payload: { tokenId: `tok-${i}-0123456789abcdef0123456789abcdef`, reason: 'rotación programada' },
}));

const TOKENS = Array.from({ length: 4 }, (_, i) => ({
  id: `tok-${i}-0123456789abcdef0123456789abcdef`,
  userId: USERS[i].id,
  scope: ['READ', 'WRITE', 'ADMIN', 'MAINTAINER'][i],
  createdAt: '2026-03-04T10:00:00Z',
  lastUsedAt: i % 2 ? '2026-12-01T10:00:00Z' : null,
  revokedAt: i === 3 ? '2026-12-02T10:00:00Z' : null,
}));
const PROPOSALS = Array.from({ length: 3 }, (_, i) => ({
  id: `p-${i}`,
  status: ['OPEN', 'MERGED', 'REJECTED'][i],
  message: `Propuesta ${i} con un mensaje bastante largo para ver cómo se corta en una ventana estrecha`,
  authorUserId: USERS[i].id,
  createdAt: '2026-12-01T10:00:00Z',
}));

// Each page, the heading that says it has drawn, and the tabs whose panels are walked too.
const PAGES: Array<{ path: string; heading: string; tabs?: string[] }> = [
  { path: '/mis-orgs', heading: 'Mis organizaciones' },
  { path: '/dashboard', heading: '' },
  { path: '/orgs', heading: 'Organizaciones' },
  { path: '/orgs/org-0-con-slug-largo', heading: LONG, tabs: ['Miembros', 'Tokens', 'Propuestas'] },
  { path: '/users', heading: 'Usuarios' },
  { path: '/audit', heading: '' },
  { path: '/profile', heading: '' },
  { path: '/jira-config', heading: '' },
];

/**
 * What reaches past its frame: the document or the main column scrolling sideways, or a table
 * frame or tab strip whose content is wider than it (so that a column is cut inside it).
 */
async function overflows(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const scrollers = [document.scrollingElement!, document.querySelector('main')].filter(
      (e): e is Element => e !== null,
    );
    const sideways = Math.max(...scrollers.map((e) => e.scrollWidth - e.clientWidth));
    if (sideways > 0) {
      // Name the elements that reach past the window.
      const wide = Array.from(document.querySelectorAll('main *'))
        .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1)
        .slice(0, 6)
        .map((e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} ${Math.round(e.getBoundingClientRect().right)}`);
      found.push(`scrolls ${sideways}px sideways: ${wide.join(', ')}`);
    }
    for (const frame of Array.from(document.querySelectorAll<HTMLElement>('main .table-wrap, main .tabs'))) {
      const cut = frame.scrollWidth - frame.clientWidth;
      if (cut > 0) {
        const edge = frame.getBoundingClientRect().right + 1;
        const heads = Array.from(frame.querySelectorAll('th'))
          .filter((th) => th.getBoundingClientRect().right > edge)
          .map((th) => th.textContent?.trim() || '(acciones)');
        found.push(`${frame.className} is ${cut}px wider than its frame${heads.length ? `, cutting ${heads.join(', ')}` : ''}`);
      }
    }
    return found;
  });
}

test('at 800 px no page scrolls sideways, and no text is under 4.5:1 in either theme', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  await joinOrg(app, 'org-0-con-slug-largo', LONG, 'SUPERADMIN', 'tok-super');
  await answer(fake, 'GET', '/api/v1/me', identity('SUPERADMIN'));
  await answer(fake, 'GET', '/api/v1/me/tokens', []);
  await answer(fake, 'GET', '/api/v1/orgs', { orgs: [{ slug: 'org-0-con-slug-largo', lastVersion: 'v1.0.0' }] });
  await answer(fake, 'GET', '/api/v1/admin/orgs', ORGS);
  await answer(fake, 'GET', '/api/v1/admin/users', USERS);
  await answer(fake, 'GET', '/api/v1/admin/audit', { entries: EVENTS, nextCursor: 'more' });
  await answer(fake, 'GET', '/api/v1/admin/stats', {
    generatedAt: '2026-12-17T08:20:00Z',
    orgs: { active: 22, archived: 8 },
    users: { total: 30, createdLast30d: 4 },
    tokens: { active: 12, revoked: 3 },
    proposals: { open: 5, merged: 40, rejected: 6 },
    audit: { lastEvents: EVENTS.slice(0, 5) },
  });
  await answer(fake, 'GET', '/api/v1/admin/orgs/org-0-con-slug-largo/members', [
    { userId: USERS[0].id, role: 'OWNER' },
  ]);
  await answer(fake, 'GET', '/api/v1/orgs/org-0-con-slug-largo/tokens', TOKENS);
  await answer(fake, 'GET', '/api/v1/orgs/org-0-con-slug-largo/proposals', PROPOSALS);

  mkdirSync(ARTIFACTS, { recursive: true });
  await openApp('/mis-orgs');
  const problems: string[] = [];
  for (const theme of ['light', 'dark'] as const) {
    await useTheme(page, theme);
    for (const { path, heading, tabs } of PAGES) {
      await page.goto(app.addressWithKey(path));
      const title = page.getByRole('heading', { level: 1 });
      if (heading) await expect(title).toHaveText(heading);
      else await expect(title).toBeVisible();
      const name = path.replace(/\W+/g, '-').replace(/^-|-$/g, '') || 'root';
      for (const tab of [null, ...(tabs ?? [])]) {
        if (tab) await page.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
        await expect(page.locator('[aria-busy="true"]')).toHaveCount(0);
        await expect(page.locator('vn-list-state')).toHaveCount(0);
        const where = `${path}${tab ? ` [${tab}]` : ''} (${theme})`;
        for (const problem of await overflows(page)) problems.push(`${where} ${problem}`);

        const contrast = await new AxeBuilder({ page }).withRules(['color-contrast']).analyze();
        for (const violation of contrast.violations) {
          for (const node of violation.nodes) {
            problems.push(`${where} contrast: ${node.target.join(' ')} ${node.any[0]?.message ?? ''}`);
          }
        }
        const shot = tab ? `${name}-${tab.toLowerCase()}` : name;
        await page.screenshot({ path: join(ARTIFACTS, `narrow-${shot}-${theme}.png`), fullPage: true });
      }
    }
  }
  expect(problems).toEqual([]);
});
