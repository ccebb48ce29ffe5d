import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { expect, test } from '@playwright/test';

import { startAndWaitForLine, stop } from '../fixtures/processes';

const ROOT = resolve(__dirname, '..', '..');
const BINARY = join(process.env['TARVO_BUILD_DIR'] ?? join(ROOT, 'build'), 'tarvo-dev');

function environment(extra: Record<string, string>) {
  const temp = mkdtempSync(join(tmpdir(), 'tarvo-e2e-platform-'));
  const env = { ...process.env, HOME: temp, XDG_CONFIG_HOME: join(temp, 'config'), DISPLAY: '', ...extra };
  return { temp, env };
}

test('an unsafe platform origin stops the program at start with a message naming it', () => {
  for (const [args, extra] of [
    [['--platform-url', 'javascript:alert(1)'], {}],
    [['--platform-url', 'https://skills.example.com/path'], {}],
    [[], { TARVO_PLATFORM_URL: 'file:///etc/passwd' }],
  ] as const) {
    const { temp, env } = environment(extra);
    const run = spawnSync(BINARY, ['--serve', '--port', '0', ...args], { env, encoding: 'utf8', timeout: 10_000 });
    rmSync(temp, { recursive: true, force: true });
    expect(run.status).toBe(2);
    expect(run.stderr).toMatch(/platform URL ".*" is not an http or https origin/);
    expect(run.stdout).toBe('');
  }
});

test('the origin chosen at start is the one the page sends its platform requests to; the option wins', async ({ page }) => {
  const { temp, env } = environment({ TARVO_PLATFORM_URL: 'http://127.0.0.1:9' });
  // "pid" first: the program replaces the inner shell, so that pid is its own.
  const { child, match, lines } = await startAndWaitForLine(
    join(ROOT, 'scripts', 'with-keyring'),
    ['bash', '-c', 'echo "pid $$"; exec "$@"', 'app', BINARY, '--serve', '--port', '0', '--platform-url', 'http://127.0.0.1:7/'],
    { env },
    /^Tarvo Dev listening on (http:\/\/127\.0\.0\.1:\d+\/#key=[0-9a-f]{64})$/,
  );
  try {
    await page.route('https://vantro.morvel.com/**', (route) => route.fulfill({ status: 404 }));
    await page.goto(match[1]);
    await expect(page.getByRole('heading', { name: 'Verificar acceso' })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem('vntr_backend_url'))).toBe('http://127.0.0.1:7');
    const asked = page.waitForRequest((request) => request.url().startsWith('http://127.0.0.1:7/api/v1/me'));
    await page.getByLabel('Bearer token').fill('vntr_x');
    await page.getByRole('button', { name: 'Verificar y añadir' }).click();
    await asked;
    await expect(page.getByRole('alert')).toHaveText('No se pudo validar el token');
  } finally {
    await stop(child, Number(lines.find((line) => line.startsWith('pid '))?.slice(4)));
    rmSync(temp, { recursive: true, force: true });
  }
});
