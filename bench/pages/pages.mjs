// The long list pages with 50 and with 5,000 rows: the audit log, the Jira
// issue list and the local artefacts. The real binary in serve mode, the fake
// platform and fake Jira site of the e2e suite, the page in Debian's Chromium.
// Per page and size, in alternating rounds, prints min / median / max of:
//  - ready: from the click on the page's navigation link (the app started on
//    the profile page) to the first paint after the list's first row exists
//    (the 5,000 ÷ 50 ratio is paired per round);
//  - the longest main-thread task (Long Tasks) from that click to the end of typing;
//  - key to paint: from a key press to the next paint after its handlers ran
//    (the search box of the audit log and the Jira list; a check box toggled
//    with Space on the artefacts page, which has no search box);
//  - the row elements in the document once ready.
// Usage: node bench/pages/pages.mjs [rounds]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { stop, waitForLine } from '../support/child.mjs';
import { bridgeCaller } from '../support/bridge.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const build = process.env.TARVO_BUILD_DIR ?? join(root, 'build');
const rounds = Number(process.argv[2] ?? 3);
const SIZES = [50, 5000];
const { chromium } = createRequire(join(root, 'e2e', 'package.json'))('@playwright/test');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const spread = (values, digits = 0) =>
  `${Math.min(...values).toFixed(digits)} / ${median(values).toFixed(digits)} / ${Math.max(...values).toFixed(digits)}`;

// --- the data -----------------------------------------------------------------------------

const EVENTS = ['TOKEN_ISSUED', 'ORG_MEMBER_ADDED', 'USER_CREATED', 'PROPOSAL_MERGED', 'SUPERADMIN_LOGIN'];
const auditEntries = (count) =>
  Array.from({ length: count }, (_, i) => ({
    ts: new Date(Date.UTC(2026, 11, 17, 8, 0, 0) - i * 60_000).toISOString(),
    event: EVENTS[i % EVENTS.length],
    actor: i % 7 === 0 ? 'system' : `usuario.${i % 97}@ejemplo.com`,
    org: i % 3 === 0 ? '' : `org-${i % 11}`,
    payload: i % 4 === 0 ? {} : { tokenId: `tok-${i}`, reason: 'rotación programada', lines: i % 5 },
  }));

const PRIORITIES = ['Highest', 'High', 'Medium', 'Low', 'Lowest'];
const jiraIssues = (count) =>
  Array.from({ length: count }, (_, i) => ({
    id: String(10000 + i),
    key: `TAR-${i + 1}`,
    fields: {
      summary: `Resumen de la issue ${i + 1} con algo más de texto para ocupar una línea`,
      status: {
        name: 'To Do',
        statusCategory: { key: i % 3 === 0 ? 'indeterminate' : 'new' },
      },
      priority: { name: PRIORITIES[i % 5] },
      issuetype: { name: ['Story', 'Bug', 'Task', 'Epic'][i % 4] },
      project: { key: `P${i % 6}`, name: `Proyecto ${i % 6}` },
      assignee: { displayName: 'Ana García' },
      updated: '2026-12-01T09:30:12.000+0100',
      description: i % 2 ? `Descripción ${i}` : null,
      labels: [],
      customfield_10020: i % 2 ? [{ name: `Sprint ${i % 9}`, state: 'active' }] : null,
    },
  }));

/** A Claude Code folder holding `count` skills, each with two files. */
function claudeFolder(path, count) {
  for (let i = 0; i < count; i++) {
    const skill = join(path, 'skills', `skill-${String(i).padStart(5, '0')}`);
    mkdirSync(skill, { recursive: true });
    writeFileSync(join(skill, 'SKILL.md'), `# Skill ${i}\n`);
    writeFileSync(join(skill, 'notes.md'), `notes ${i}\n`);
  }
}

// --- the programs ----------------------------------------------------------------------------

const temp = mkdtempSync(join(tmpdir(), 'tarvo-bench-pages-'));
const home = join(temp, 'home');
mkdirSync(home, { recursive: true });
for (const size of SIZES) claudeFolder(join(temp, `claude-${size}`), size);
let claudeIn = null;
/** Puts the folder of `size` skills in place as ~/.claude. */
function useClaudeFolder(size) {
  if (claudeIn === size) return;
  if (claudeIn !== null) renameSync(join(home, '.claude'), join(temp, `claude-${claudeIn}`));
  renameSync(join(temp, `claude-${size}`), join(home, '.claude'));
  claudeIn = size;
}

const app = spawn(join(build, 'tarvo-dev'), ['--serve', '--port', '0'], {
  env: {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(temp, 'config'),
    XDG_DATA_HOME: join(temp, 'data'),
  },
  stdio: ['ignore', 'pipe', 'ignore'],
});
let platform;
let jira;
let browser;
try {
  const [, origin, key] = await waitForLine(app, /^Tarvo Dev listening on (http:\/\/127\.0\.0\.1:\d+)\/#key=([0-9a-f]{64})$/);
  const fakeLine = /^fake listening on (http:\/\/127\.0\.0\.1:\d+)$/;
  const fakeBinary = join(build, 'tests', 'fakes', 'fake-http-server');
  platform = spawn(fakeBinary, ['--port', '0', '--cors-origin', origin], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [, platformUrl] = await waitForLine(platform, fakeLine);
  jira = spawn(fakeBinary, ['--port', '0', '--profile', 'jira-server'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [, jiraUrl] = await waitForLine(jira, fakeLine);

  const ipc = bridgeCaller(origin, key);
  const route = async (url, method, path, body) => {
    const response = await fetch(`${url}/__fake/routes`, {
      method: 'POST',
      body: JSON.stringify({
        method,
        path,
        status: 200,
        headers: { 'Content-Type': 'application/json' },
        body,
      }),
    });
    if (!response.ok) throw new Error(`route ${path}: ${response.status}`);
  };

  // Signed in as a superadmin of one organisation, with a connected Jira account (the e2e suite's way).
  await ipc('org_save_token', { slug: 'acme', token: 'tok-super' });
  await ipc('org_upsert', {
    meta: {
      org_slug: 'acme',
      org_name: 'Acme Corp',
      role: 'OWNER',
      full_name: 'Ana Pérez',
      scope: 'SUPERADMIN',
      added_at: '2026-12-01T10:00:00Z',
      requires_reauth: false,
    },
  });
  await route(platformUrl, 'GET', '/api/v1/me', {
    fullName: 'Ana Pérez',
    email: 'ana@example.com',
    token: { scope: 'SUPERADMIN' },
    orgs: [{ slug: 'acme', name: 'Acme Corp', role: 'OWNER' }],
  });
  await route(platformUrl, 'GET', '/api/v1/orgs', {
    orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }],
  });
  await ipc('secure_save_credential', {
    key: 'jira-token-acc',
    value: 'NjM4OTk2-server-pat',
  });
  await ipc('jira_save_account_config', {
    config: { id: 'acc', jira_url: jiraUrl, auth_type: 'pat' },
  });
  const check = await ipc('verify_jira_connection', { accountId: 'acc' });
  if (!check.ok) throw new Error(`Jira connection check failed: ${JSON.stringify(check)}`);

  const PAGES = [
    {
      name: 'audit log',
      path: '/audit',
      link: 'Audit log',
      row: 'tr.audit-row',
      prepare: (size) =>
        route(platformUrl, 'GET', '/api/v1/admin/audit', {
          entries: auditEntries(size),
          nextCursor: null,
        }),
      key: { box: 'Filtrar por actor, event o org…', text: 'usuario.4' },
    },
    {
      name: 'Jira issues',
      path: '/issues',
      link: 'Issues Jira',
      row: '.issue-row',
      // The fake honours maxResults; a site that answers more is stood in by a fixed answer.
      prepare: (size) =>
        route(jiraUrl, 'GET', '/rest/api/2/search', {
          startAt: 0,
          maxResults: size,
          total: size,
          issues: jiraIssues(size),
        }),
      key: { box: 'Buscar en clave, título, descripción…', text: 'tar-12' },
    },
    {
      name: 'local artefacts',
      path: '/mis-artefactos',
      link: 'Mis artefactos',
      row: '.art-row',
      prepare: async (size) => useClaudeFolder(size),
      key: { checkbox: true, presses: 6 },
    },
  ];

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });

  /** One load of one page: ready time, longest task, key-to-paint times, row elements. */
  async function measure(spec, size) {
    await spec.prepare(size);
    const context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
    const page = await context.newPage();
    await page.route('https://**', (r) => r.fulfill({ status: 404 }));
    await page.addInitScript(
      ({ url }) => {
        localStorage.setItem('vntr_backend_url', url);
        const afterPaint = (then) =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => then(performance.now());
            channel.port2.postMessage(0);
          });
        window.__bench = { start: null, ready: null, tasks: [], keys: [] };
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) window.__bench.tasks.push({ at: entry.startTime, ms: entry.duration });
        }).observe({ type: 'longtask', buffered: true });
        /** From now on: the time to the paint after the first `row` exists. */
        window.__arm = (row) => {
          window.__bench.start = performance.now();
          const watch = new MutationObserver(() => {
            if (!document.querySelector(row)) return;
            watch.disconnect();
            afterPaint((at) => (window.__bench.ready = at - window.__bench.start));
          });
          watch.observe(document, { childList: true, subtree: true });
        };
        addEventListener(
          'keydown',
          (event) => {
            const start = event.timeStamp;
            afterPaint((at) => window.__bench.keys.push(at - start));
          },
          true,
        );
      },
      { url: platformUrl },
    );
    // The app starts on another page; the list page opens from the navigation, as a user opens it.
    await page.goto(`${origin}/profile#key=${key}`);
    await page.getByRole('heading', { level: 1 }).waitFor();
    await page.waitForTimeout(300);
    await page.evaluate((row) => window.__arm(row), spec.row);
    await page.getByRole('navigation', { name: 'Navegación' }).getByRole('link', { name: spec.link, exact: true }).click();
    await page.waitForFunction(() => window.__bench.ready !== null, null, { timeout: 120_000 });
    const rowsInDocument = await page.locator(spec.row).count();
    await page.waitForTimeout(300);
    if (spec.key.box) {
      const box = page.getByRole('textbox', { name: spec.key.box });
      await box.focus();
      for (const char of spec.key.text) {
        await page.keyboard.type(char);
        await page.waitForTimeout(120);
      }
      // Past the search's quiet time, so that the filtered list has been drawn too.
      await page.waitForTimeout(500);
    } else {
      await page.locator(`${spec.row} input[type=checkbox]`).first().focus();
      for (let i = 0; i < spec.key.presses; i++) {
        await page.keyboard.press('Space');
        await page.waitForTimeout(120);
      }
    }
    await page.waitForTimeout(200);
    const result = await page.evaluate(() => ({ ...window.__bench }));
    await context.close();
    const longest = Math.max(0, ...result.tasks.filter((task) => task.at >= result.start).map((task) => task.ms));
    return { ready: result.ready, longest, keys: result.keys, rowsInDocument };
  }

  console.log(
    `list pages, 50 and 5,000 rows, ${rounds} alternating rounds (real binary in serve mode, fake platform and Jira, headless Chromium; min / median / max)`,
  );
  let failed = false;
  for (const spec of PAGES) {
    const seen = Object.fromEntries(SIZES.map((size) => [size, { ready: [], longest: [], keys: [], rows: [] }]));
    const ratios = [];
    // One warm-up load of each size, not counted.
    for (const size of SIZES) await measure(spec, size);
    for (let round = 0; round < rounds; round++) {
      const order = round % 2 === 0 ? SIZES : [...SIZES].reverse();
      const readyOf = {};
      for (const size of order) {
        const result = await measure(spec, size);
        readyOf[size] = result.ready;
        seen[size].ready.push(result.ready);
        seen[size].longest.push(result.longest);
        seen[size].keys.push(...result.keys);
        seen[size].rows.push(result.rowsInDocument);
      }
      ratios.push(readyOf[5000] / readyOf[50]);
    }
    console.log(`  ${spec.name} (${spec.path})`);
    for (const size of SIZES) {
      const s = seen[size];
      console.log(
        `    ${String(size).padStart(5)} rows: ready ${spread(s.ready)} ms; longest task ${spread(s.longest)} ms; key to paint ${spread(s.keys, 1)} ms (${s.keys.length} keys); row elements ${spread(s.rows)}`,
      );
    }
    console.log(`    ready 5,000 ÷ 50: ${spread(ratios, 2)} (target at most 1.5)`);
    const big = seen[5000];
    if (median(ratios) > 1.5 || Math.max(...big.longest) > 100 || median(big.keys) >= 50) failed = true;
  }
  process.exitCode = failed ? 1 : 0;
} finally {
  await browser?.close();
  await stop(app);
  await stop(platform);
  await stop(jira);
  rmSync(temp, { recursive: true, force: true });
}
