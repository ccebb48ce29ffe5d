import { join } from 'node:path';

import { Locator, Page } from '@playwright/test';

import { RunningApp, FakePeer, expect, test as base } from '../fixtures/app';
import { answer } from '../support/admin-platform';
import { writeFiles } from '../support/claude';
import { FakeJiraSite, connectAccount, jiraIssue, startFakeJira } from '../support/jira';
import { identity, joinOrg } from '../support/native';

const ROWS = 2000;

const test = base.extend<{ jira: FakeJiraSite }>({
  jira: async ({}, use) => {
    const site = await startFakeJira('server');
    await use(site);
    await site.stop();
  },
});

test.use({ viewport: { width: 1200, height: 800 } });
test.describe.configure({ timeout: 120_000 });

interface LongList {
  name: string;
  path: string;
  /** Fills the list with ROWS rows; row n names itself with `label(n)`. */
  fill: (app: RunningApp, fake: FakePeer, jira: FakeJiraSite) => Promise<void>;
  rows: (page: Page) => Locator;
  label: (n: number) => string;
  /** The attribute a drawn row gives its 1-based place in the whole list with. */
  place: string;
  /** The whole list's length as screen readers are told it. */
  length: (page: Page) => Promise<number>;
  /** The focusable part of a row. */
  focusable: (row: Locator) => Locator;
}

const CASES: LongList[] = [
  {
    name: 'audit log',
    path: '/audit',
    fill: async (_app, fake) => {
      const entries = Array.from({ length: ROWS }, (_, n) => ({
        ts: new Date(Date.UTC(2026, 11, 17, 8, 0, 0) - n * 1000).toISOString(),
        event: 'TOKEN_ISSUED',
        actor: `actor-${n}@example.com`,
        org: 'acme',
        // Payloads of one to four lines: rows of different heights.
        payload: n % 4 === 0 ? {} : Object.fromEntries(Array.from({ length: n % 4 }, (_, k) => [`k${k}`, n])),
      }));
      await answer(fake, 'GET', '/api/v1/admin/audit', { entries, nextCursor: null });
    },
    rows: (page) => page.locator('tr.audit-row'),
    label: (n) => `actor-${n}@example.com`,
    place: 'aria-rowindex',
    // The heading row counts as a row of the table.
    length: async (page) => Number(await page.locator('table.data').getAttribute('aria-rowcount')) - 1,
    focusable: (row) => row,
  },
  {
    name: 'Jira issues',
    path: '/issues',
    fill: async (app, _fake, jira) => {
      await connectAccount(app, jira);
      // The search asks for 50; a site that sends more anyway is stood in by a fixed answer.
      const issues = Array.from({ length: ROWS }, (_, n) =>
        jiraIssue(`TAR-${n}`, { summary: n % 3 ? `Resumen ${n}` : `Resumen ${n} ${'con mucho texto '.repeat(12)}` }),
      );
      await jira.route({
        method: 'GET',
        path: '/rest/api/2/search',
        headers: { 'Content-Type': 'application/json' },
        body: { startAt: 0, maxResults: ROWS, total: ROWS, issues },
      });
    },
    rows: (page) => page.locator('.issues-list__item'),
    label: (n) => `TAR-${n}`,
    place: 'aria-posinset',
    length: async (page) => Number(await page.locator('.issues-list__item').first().getAttribute('aria-setsize')),
    focusable: (row) => row.locator('.issue-row'),
  },
  {
    name: 'local artefacts',
    path: '/mis-artefactos',
    fill: async (app) => {
      const files: Record<string, string> = {};
      for (let n = 0; n < ROWS; n++) files[`skills/skill-${String(n).padStart(4, '0')}/SKILL.md`] = `# ${n}\n`;
      writeFiles(join(app.home, '.claude'), files);
    },
    rows: (page) => page.locator('.art-row'),
    label: (n) => `skill-${String(n).padStart(4, '0')}`,
    place: 'aria-posinset',
    length: async (page) => Number(await page.locator('.art-row').first().getAttribute('aria-setsize')),
    focusable: (row) => row.getByRole('checkbox'),
  },
];

for (const list of CASES) {
  test(`${list.name}: ${ROWS} rows draw only what is seen, scroll to the end and are walked by keyboard`, async ({
    page,
    app,
    fake,
    jira,
    openApp,
  }) => {
    await joinOrg(app, 'acme', 'Acme Corp', 'SUPERADMIN', 'tok-super');
    await answer(fake, 'GET', '/api/v1/me', identity('SUPERADMIN'));
    await list.fill(app, fake, jira);
    await openApp(list.path);
    const rows = list.rows(page);
    // The row naming itself `label(n)`, and not one whose label merely starts the same.
    const rowOf = (n: number) => rows.filter({ has: page.getByText(list.label(n), { exact: true }) });
    await expect(rows.first()).toContainText(list.label(0));

    // A screenful and its margins are drawn, not the whole list; screen readers hear its length.
    expect(await rows.count()).toBeLessThan(100);
    expect(await list.length(page)).toBe(ROWS);
    const placeOf = (n: number) => String(n + (list.place === 'aria-rowindex' ? 2 : 1));
    await expect(rows.first()).toHaveAttribute(list.place, placeOf(0));

    // The end of the list is reachable and holds the last row in its place.
    await page.locator('main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    const last = rowOf(ROWS - 1);
    await expect(last).toBeVisible();
    await expect(last).toHaveAttribute(list.place, placeOf(ROWS - 1));
    expect(await rows.count()).toBeLessThan(100);

    // Back at the top, Tab walks row by row past what was first drawn.
    await page.locator('main').evaluate((main) => main.scrollTo(0, 0));
    await list.focusable(rowOf(0)).focus();
    const steps = 60;
    for (let i = 0; i < steps; i++) await page.keyboard.press('Tab');
    const target = rowOf(steps);
    await expect(list.focusable(target)).toBeFocused();
    await expect(target).toBeInViewport();
  });
}
