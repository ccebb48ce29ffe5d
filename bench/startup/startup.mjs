// Cold start and memory of Tarvo Dev:
//  - process start to the bridge answering (serve mode);
//  - process start to the page's first answered invoke in headless Chromium
//    (the browser is already running; the program starts cold each round);
//  - peak memory of the native process in serve mode, idle;
//  - memory of the window with its web processes, under Xvfb: the sum of the
//    peak RSS of each (shared pages counted once per process) and the PSS
//    now (shared pages divided among the processes that share them).
// Usage: node bench/startup/startup.mjs [rounds]   (from the repository root)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const root = resolve(import.meta.dirname, '..', '..');
const build = process.env.TARVO_BUILD_DIR ?? join(root, 'build');
const binary = join(build, 'tarvo-dev');
const rounds = Number(process.argv[2] ?? 15);
const { chromium } = createRequire(join(root, 'e2e', 'package.json'))('@playwright/test');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.now();

function startApp(args, env = {}) {
  const temp = mkdtempSync(join(tmpdir(), 'tarvo-bench-'));
  const started = now();
  const child = spawn(binary, args, {
    env: { ...process.env, HOME: join(temp, 'home'), XDG_CONFIG_HOME: join(temp, 'config'),
           XDG_DATA_HOME: join(temp, 'data'), XDG_CACHE_HOME: join(temp, 'cache'), ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const listening = new Promise((resolveLine, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = line.match(/^Tarvo Dev listening on (http:\/\/127\.0\.0\.1:\d+)\/(?:#key=([0-9a-f]+))?$/);
      if (m) resolveLine({ origin: m[1], key: m[2], at: now() });
    });
    child.on('exit', () => reject(new Error('the program ended before listening')));
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    rmSync(temp, { recursive: true, force: true });
  };
  return { child, started, listening, stop };
}

async function invokeVersion(origin, key) {
  const response = await fetch(`${origin}/ipc/${encodeURIComponent('plugin:app|version')}`, {
    method: 'POST', headers: { Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' }, body: '{}',
  });
  return response.status === 200;
}

function memoryKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
  return { peak: field('VmHWM'), now: field('VmRSS') };
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const all = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => (all.push(c), walk(c)));
  walk(pid);
  return all;
}

// Proportional set size now, in kB.
function pssKb(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
}

const processName = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
};

// 1. Start to the bridge answering.
const toListening = [];
const toAnswer = [];
for (let i = 0; i < rounds; i++) {
  const app = startApp(['--serve', '--port', '0']);
  const { origin, key, at } = await app.listening;
  toListening.push(at - app.started);
  while (!(await invokeVersion(origin, key).catch(() => false))) await sleep(1);
  toAnswer.push(now() - app.started);
  await app.stop();
}
console.log(`start -> listening line        ${stats(toListening)}   (aim < 300 ms)`);
console.log(`start -> bridge answers        ${stats(toAnswer)}`);

// 2. Start to the page's first answered invoke (the browser is already up).
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
const toPageInvoke = [];
for (let i = 0; i < rounds; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const app = startApp(['--serve', '--port', '0']);
  const { origin, key } = await app.listening;
  await page.goto(`${origin}/#key=${key}`);
  await page.locator('app-root[ng-version]').waitFor({ state: 'attached' });
  const ok = await page.evaluate(async () => {
    const stored = sessionStorage.getItem('tarvo_bridge_key');
    const r = await fetch('/ipc/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST', headers: { Authorization: `Bearer ${stored}`, 'Content-Type': 'application/json' }, body: '{}',
    });
    return r.status === 200;
  });
  if (!ok) throw new Error('the page could not invoke');
  toPageInvoke.push(now() - app.started);
  await context.close();
  await app.stop();
}
await browser.close();
console.log(`start -> page booted + invoke  ${stats(toPageInvoke)}   (aim < 1000 ms)`);

// 3. Memory of the native process in serve mode, idle after a few calls.
{
  const app = startApp(['--serve', '--port', '0']);
  const { origin, key } = await app.listening;
  for (let i = 0; i < 20; i++) await invokeVersion(origin, key);
  await fetch(`${origin}/`).then((r) => r.arrayBuffer());
  await sleep(1000);
  const m = memoryKb(app.child.pid);
  console.log(`serve mode, idle               peak ${(m.peak / 1024).toFixed(1)} MB, now ${(m.now / 1024).toFixed(1)} MB   (aim < 40 MB)`);
  await app.stop();
}

// 4. Memory of the window with its web processes, under a private Xvfb.
{
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((r) => xvfb.stdio[3].once('data', (d) => r(':' + String(d).trim())));
  // No session bus: fail D-Bus calls fast instead of autolaunching one.
  const app = startApp(['--port', '0'], {
    DISPLAY: display, NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? 'unix:path=/nonexistent/tarvo-bench-bus',
  });
  await app.listening;
  await sleep(4000);
  let total = 0;
  let pss = 0;
  const parts = [];
  const pssParts = [];
  for (const pid of [app.child.pid, ...descendants(app.child.pid)]) {
    try {
      const m = memoryKb(pid);
      const p = pssKb(pid);
      total += m.peak;
      pss += p;
      parts.push(`${processName(pid)} ${(m.peak / 1024).toFixed(1)} MB`);
      pssParts.push(`${processName(pid)} ${(p / 1024).toFixed(1)} MB`);
    } catch {
      // Ended meanwhile.
    }
  }
  console.log(`window, peak RSS per process   ${parts.join(', ')}`);
  console.log(`window, peak RSS sum           ${(total / 1024).toFixed(1)} MB   (shared pages counted in each process)`);
  console.log(`window, PSS per process        ${pssParts.join(', ')}`);
  console.log(`window, PSS sum                ${(pss / 1024).toFixed(1)} MB`);
  await app.stop();
  xvfb.kill('SIGTERM');
}
