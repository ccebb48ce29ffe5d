import { WEB_ORIGIN, expect, test } from '../fixtures/app';

test('the start page boots the interface with its bundled fonts and nothing from outside', async ({ page, app, openApp }) => {
  const requests: string[] = [];
  page.on('request', (request) => requests.push(request.url()));

  await openApp('/');

  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /^21\./);
  await expect(page).toHaveTitle('Vantro');
  await expect(page.locator('html')).toHaveAttribute('lang', 'es');

  const faces = await page.evaluate(async () => {
    const sans = await document.fonts.load('400 16px "Geist Sans"');
    const mono = await document.fonts.load('500 16px "Geist Mono"');
    return [sans.length, mono.length];
  });
  expect(faces[0]).toBeGreaterThan(0);
  expect(faces[1]).toBeGreaterThan(0);

  // Every file, fonts included, comes from the app's own origin; the one request
  // elsewhere is the update check's manifest, answered locally by the fixture.
  expect(requests.length).toBeGreaterThan(0);
  const outside = requests.filter((url) => !url.startsWith(app.origin + '/'));
  expect(outside.filter((url) => url !== `${WEB_ORIGIN}/downloads/latest.json`)).toEqual([]);
});

test('the key moves from the address into session storage and "plugin:app|version" answers through the page', async ({ page, app, openApp }) => {
  await openApp('/');
  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /.+/);

  expect(page.url()).not.toContain(app.key);
  expect(new URL(page.url()).hash).toBe('');
  expect(await page.evaluate(() => sessionStorage.getItem('tarvo_bridge_key'))).toBe(app.key);

  const answer = await page.evaluate(async () => {
    const key = sessionStorage.getItem('tarvo_bridge_key');
    const response = await fetch('/ipc/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST',
      headers: { Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
      body: '{}',
    });
    return { status: response.status, value: await response.json() };
  });
  expect(answer).toEqual({ status: 200, value: '0.4.8' });
});

test('a reload on "/mis-orgs" serves the app and keeps the key', async ({ page, app, openApp }) => {
  await openApp('/mis-orgs');
  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /.+/);

  const response = await page.reload();
  expect(response?.status()).toBe(200);
  expect(response?.headers()['content-type']).toContain('text/html');
  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /.+/);
  expect(page.url()).not.toContain(app.key);
  expect(await page.evaluate(() => sessionStorage.getItem('tarvo_bridge_key'))).toBe(app.key);
});

test('a plain browser without the key runs the interface with native commands unavailable', async ({ page, app }) => {
  const bridgeCalls: string[] = [];
  const errors: string[] = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/ipc/') || path === '/events') bridgeCalls.push(path);
  });
  page.on('pageerror', (error) => errors.push(String(error)));

  await page.goto(app.origin + '/');

  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /.+/);
  expect(await page.evaluate(() => sessionStorage.getItem('tarvo_bridge_key'))).toBeNull();
  // The bridge client refuses before sending anything.
  expect(bridgeCalls).toEqual([]);
  expect(errors).toEqual([]);

  // And the bridge itself would refuse a call without the key.
  const status = await page.evaluate(async () => (await fetch('/ipc/org_list', { method: 'POST', body: '{}' })).status);
  expect(status).toBe(401);
});

test('the page reaches the fake skills platform across origins with its bearer token', async ({ page, fake, openApp }) => {
  await fake.route({ method: 'GET', path: '/api/v1/ping-from-page', status: 200, body: { ok: true }, headers: { 'Content-Type': 'application/json' } });
  await openApp('/');
  await expect(page.locator('app-root')).toHaveAttribute('ng-version', /.+/);

  const answer = await page.evaluate(async () => {
    const origin = localStorage.getItem('vntr_backend_url');
    const response = await fetch(`${origin}/api/v1/ping-from-page`, { headers: { Authorization: 'Bearer org-token' } });
    return { status: response.status, body: await response.json() };
  });

  expect(answer).toEqual({ status: 200, body: { ok: true } });
  const seen = (await fake.requests()).filter((r) => r.path === '/api/v1/ping-from-page' && r.method === 'GET');
  expect(seen).toHaveLength(1);
  expect(seen[0].headers['authorization']).toBe('Bearer org-token');
});
