// The session page under a session that prints 10,000 lines a second for a
// minute: the real binary in serve mode, the stand-in tool on its PATH as
// `claude`, the page in headless Chromium. Prints:
//  - how fast clicks are answered while the output streams (Event Timing
//    durations: from the input to the next paint, and the time from the
//    click to the theme change seen by the page);
//  - whether every line reached the page in order (the line count, and the
//    line at sampled positions of the list holding its own number);
//  - how many line nodes the page keeps in its document.
// Then two more sessions on the same page:
//  - an output of 1 GiB as fast as the tool writes it (lines of 256 bytes):
//    the page's script heap at its peak (sampled through the DevTools
//    protocol) and the longest main-thread task;
//  - one line of 40 MiB: the longest main-thread task, and how long until
//    the terminal shows it (cut, with the count of characters left out).
// Usage: node bench/session-page/session-page.mjs [seconds] [lines per second] [MiB of output] [MiB of the long line]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { stop, waitForLine } from '../support/child.mjs';
import { bridgeCaller } from '../support/bridge.mjs';

const root = resolve(import.meta.dirname, '..', '..');
const build = process.env.TARVO_BUILD_DIR ?? join(root, 'build');
const seconds = Number(process.argv[2] ?? 60);
const rate = Number(process.argv[3] ?? 10000);
const total = seconds * rate;
const outputMiB = Number(process.argv[4] ?? 1024);
const lineMiB = Number(process.argv[5] ?? 40);
// The figures the page must keep to.
const HEAP_LIMIT_MB = 300;
const TASK_LIMIT_MS = 1000;
const LINE_PX = 20;
const { chromium } = createRequire(join(root, 'e2e', 'package.json'))('@playwright/test');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const temp = mkdtempSync(join(tmpdir(), 'tarvo-bench-page-'));
const tools = join(temp, 'bin');
const project = join(temp, 'project');
mkdirSync(tools);
mkdirSync(project);
symlinkSync(join(build, 'bench', 'assistants', 'assistants_bench_tool'), join(tools, 'claude'));

const app = spawn(join(build, 'tarvo-dev'), ['--serve', '--port', '0'], {
  env: {
    ...process.env,
    PATH: `${tools}:${process.env.PATH}`,
    HOME: join(temp, 'home'),
    XDG_CONFIG_HOME: join(temp, 'config'),
    XDG_DATA_HOME: join(temp, 'data'),
  },
  stdio: ['ignore', 'pipe', 'ignore'],
});
let fake;
let browser;
try {
  const [, origin, key] = await waitForLine(
    app,
    /^Tarvo Dev listening on (http:\/\/127\.0\.0\.1:\d+)\/#key=([0-9a-f]{64})$/,
  );
  fake = spawn(join(build, 'tests', 'fakes', 'fake-http-server'), ['--port', '0', '--cors-origin', origin], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [, fakeUrl] = await waitForLine(fake, /^fake listening on (http:\/\/127\.0\.0\.1:\d+)$/);
  const ipc = bridgeCaller(origin, key);
  // Signed in as the pages expect: an organisation with its token, the platform's identity from the fake.
  await ipc('org_save_token', { slug: 'acme', token: 'tok' });
  await ipc('org_upsert', {
    meta: {
      org_slug: 'acme',
      org_name: 'Acme',
      role: 'OWNER',
      full_name: 'Ana',
      scope: 'READ',
      added_at: 'x',
      requires_reauth: false,
    },
  });
  await fetch(`${fakeUrl}/__fake/routes`, {
    method: 'POST',
    body: JSON.stringify({
      method: 'GET',
      path: '/api/v1/me',
      status: 200,
      headers: { 'Content-Type': 'application/json' },
      body: {
        fullName: 'Ana',
        email: 'a@x',
        token: { scope: 'READ' },
        orgs: [],
      },
    }),
  });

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
  const page = await browser.newPage({
    viewport: { width: 1280, height: 900 },
  });
  await page.route('https://**', (route) => route.fulfill({ status: 404 }));
  await page.addInitScript(
    ({ url, path }) => {
      localStorage.setItem('vntr_backend_url', url);
      sessionStorage.setItem('tarvo_cycle', JSON.stringify({ projectPath: path }));
      // Every input's Event Timing entry: input delay + handlers + the next paint.
      window.__events = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__events.push({ name: entry.name, duration: entry.duration });
      }).observe({ type: 'event', durationThreshold: 16, buffered: true });
      window.__longTasks = { count: 0, longest: 0 };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          window.__longTasks.count += 1;
          window.__longTasks.longest = Math.max(window.__longTasks.longest, entry.duration);
        }
      }).observe({ type: 'longtask' });
    },
    { url: fakeUrl, path: project },
  );
  await page.goto(`${origin}/tarvo/session#key=${key}`);
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).waitFor();
  await page.getByLabel('Plan para Claude Code').fill(`rate ${rate} ${total}`);
  // The same clicks with nothing streaming, for comparison on this machine.
  const toggle = page.locator('.topbar__actions button').first();
  const clickOnce = async () => {
    const before = await page.locator('html').getAttribute('data-theme');
    const at = performance.now();
    await toggle.click();
    await page.waitForFunction((old) => document.documentElement.getAttribute('data-theme') !== old, before, {
      polling: 'raf',
    });
    return performance.now() - at;
  };
  const idleMs = [];
  for (let i = 0; i < 10; i++) {
    await sleep(200);
    idleMs.push(await clickOnce());
  }
  const idleEvents = await page.evaluate(() =>
    window.__events.filter((e) => ['pointerdown', 'pointerup', 'click'].includes(e.name)).map((e) => e.duration),
  );
  await page.evaluate(() => {
    window.__events = [];
    window.__longTasks = { count: 0, longest: 0 };
  });

  const started = performance.now();
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  await page.getByText(/^En curso · PID/).waitFor();

  // Clicks on the theme toggle while the output streams; the page reports when it saw each change.
  const clickMs = [];
  while (performance.now() - started < seconds * 1000) {
    await sleep(400);
    clickMs.push(await clickOnce());
  }
  const events = await page.evaluate(() =>
    window.__events.filter((e) => ['pointerdown', 'pointerup', 'click'].includes(e.name)),
  );

  const longTasks = await page.evaluate(() => ({ ...window.__longTasks }));

  // Every line in the page: the list is as long as the output, and sampled positions hold their own line.
  await page
    .getByRole('status')
    .filter({ hasText: /^(Sin sesión activa|Sesión terminada.*|Sesión fallida.*)$/ })
    .waitFor({ timeout: 120_000 });
  const finished = performance.now();
  // The last batch reaches the page within a tenth of a second.
  await page.waitForTimeout(500);
  const heapMb = await page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1e6);
  // The page keeps the newest lines; a first row says how many older ones it dropped.
  await page.evaluate(() => {
    document.querySelector('.terminal__view').scrollTop = 0;
  });
  await page.waitForTimeout(100);
  const firstRow = (await page.locator('.terminal .line').first().textContent()) ?? '';
  const droppedMatch = /^… (\d+) líneas anteriores descartadas$/.exec(firstRow);
  const droppedLines = droppedMatch ? Number(droppedMatch[1]) : 0;
  const spacerHeight = await page.evaluate(
    () => document.querySelector('.terminal__spacer')?.style.height ?? '',
  );
  const linesShown = Number.parseFloat(spacerHeight) / LINE_PX;
  const nodes = await page.locator('.terminal .line').count();

  const rows = Math.round(linesShown);
  const offset = droppedMatch ? 1 : 0;
  const samples = [offset, offset + 1, offset + 2, rows - 1, ...Array.from({ length: 200 }, (_, i) => offset + Math.floor(((i + 0.5) / 200) * (rows - offset)))];
  let misplaced = 0;
  for (const index of samples) {
    const { first, scrolled } = await page.evaluate(
      async ({ index, px }) => {
        const view = document.querySelector('.terminal__view');
        view.scrollTop = index * px;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await new Promise((r) => setTimeout(r, 30));
        await new Promise((r) => requestAnimationFrame(r));
        const top = view.getBoundingClientRect().top;
        const lines = [...view.querySelectorAll('.line')];
        const visible = lines.find((line) => line.getBoundingClientRect().bottom > top + 1);
        return { first: visible ? visible.textContent.split(' ')[0] : '', scrolled: view.scrollTop };
      },
      { index: Math.min(index, rows - 1), px: LINE_PX },
    );
    // Near the end the view stops short of the asked row: the row at the top is the one its scroll reached.
    const expected = droppedLines + Math.floor(scrolled / LINE_PX) - offset + 1;
    if (Number(first) > expected || Number(first) < expected - 25) misplaced += 1;
  }

  const durations = events.map((e) => e.duration);
  const over = (list, ms) => list.filter((d) => d > ms).length;
  const worst = (list) => (list.length ? Math.max(...list) : 0);
  console.log(`session page: ${total} lines at ${rate} lines/s for ${seconds} s (stand-in tool, real binary, headless Chromium)`);
  console.log(`  session end seen after ${((finished - started) / 1000).toFixed(1)} s`);
  console.log(`  idle page, ${idleMs.length} clicks: click to theme change seen by the driver p50 ${percentile(idleMs, 50).toFixed(0)} ms, max ${worst(idleMs).toFixed(0)} ms; input events over 16 ms: ${idleEvents.length}, worst ${worst(idleEvents)} ms`);
  console.log(`  streaming, ${clickMs.length} clicks: click to theme change seen by the driver p50 ${percentile(clickMs, 50).toFixed(0)} ms, p95 ${percentile(clickMs, 95).toFixed(0)} ms, max ${worst(clickMs).toFixed(0)} ms`);
  console.log(`  streaming, input events (Event Timing: input to next paint) over 16 ms: ${durations.length}, over 100 ms: ${over(durations, 100)}, worst ${worst(durations)} ms`);
  console.log(`  streaming, main-thread tasks over 50 ms: ${longTasks.count}, longest ${longTasks.longest.toFixed(0)} ms`);
  console.log(`  rows in the page: ${linesShown} for ${total} lines, ${droppedLines} oldest dropped (list height ${spacerHeight}); sampled positions holding another line: ${misplaced} of ${samples.length}`);
  console.log(`  script heap at the end: ${heapMb.toFixed(0)} MB`);
  console.log(`  line nodes in the document at the end: ${nodes}`);
  // Every line is either shown or counted as dropped, and the page holds no more than its bound.
  const accounted = droppedLines + rows - offset === total;
  let passed = accounted && rows <= 100_001 + offset && misplaced === 0;

  // The script heap as the engine counts it, sampled while a session runs; the peak is kept.
  const cdp = await page.context().newCDPSession(page);
  const heapNow = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize / 1e6;
  const ended = page
    .getByRole('status')
    .filter({ hasText: /^(Sin sesión activa|Sesión terminada.*|Sesión fallida.*)$/ });
  const runSession = async (plan, shown) => {
    await page.getByLabel('Plan para Claude Code').fill(plan);
    await page.evaluate(() => {
      window.__longTasks = { count: 0, longest: 0 };
    });
    let peak = await heapNow();
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, await heapNow().catch(() => 0));
        await sleep(200);
      }
    })();
    const at = performance.now();
    await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
    await page.getByText(/^En curso · PID/).waitFor();
    await ended.waitFor({ timeout: 1_800_000 });
    await shown();
    const seconds = (performance.now() - at) / 1000;
    sampling = false;
    await sampler;
    const tasks = await page.evaluate(() => ({ ...window.__longTasks }));
    return { seconds, peak, tasks };
  };

  // 1 GiB of output, as fast as the tool writes it.
  const width = 256;
  const floodLines = Math.ceil((outputMiB * 1024 * 1024) / width);
  const flood = await runSession(`flood ${floodLines} ${width}`, async () => {
    await page.waitForFunction(
      (last) => {
        const view = document.querySelector('.terminal__view');
        view.scrollTop = view.scrollHeight;
        return [...document.querySelectorAll('.terminal .line')].some((l) => l.textContent.startsWith(`${last} `));
      },
      floodLines,
      { timeout: 120_000, polling: 500 },
    );
  });
  console.log(`session page: ${outputMiB} MiB of output, ${floodLines} lines of ${width} bytes, as fast as the tool writes them`);
  console.log(`  last line shown after ${flood.seconds.toFixed(1)} s (${(outputMiB / flood.seconds).toFixed(0)} MiB/s)`);
  console.log(`  script heap at its peak: ${flood.peak.toFixed(0)} MB (limit ${HEAP_LIMIT_MB} MB); at the end: ${(await heapNow()).toFixed(0)} MB`);
  console.log(`  main-thread tasks over 50 ms: ${flood.tasks.count}, longest ${flood.tasks.longest.toFixed(0)} ms`);
  passed &&= flood.peak < HEAP_LIMIT_MB;

  // One line of 40 MiB.
  const long = await runSession(`line ${lineMiB * 1024 * 1024}`, async () => {
    await page.getByText(/más\)$/).first().waitFor({ timeout: 120_000 });
  });
  console.log(`session page: one line of ${lineMiB} MiB`);
  console.log(`  shown (cut, the rest counted) after ${long.seconds.toFixed(1)} s`);
  console.log(`  main-thread tasks over 50 ms: ${long.tasks.count}, longest ${long.tasks.longest.toFixed(0)} ms (limit ${TASK_LIMIT_MS} ms)`);
  console.log(`  script heap at its peak: ${long.peak.toFixed(0)} MB`);
  passed &&= long.tasks.longest < TASK_LIMIT_MS;
  process.exitCode = passed ? 0 : 1;
} finally {
  await browser?.close();
  await stop(app);
  if (fake) await stop(fake);
  rmSync(temp, { recursive: true, force: true });
}
