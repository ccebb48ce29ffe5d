import { createServer, Server } from 'node:http';
import { AddressInfo } from 'node:net';

import { Page } from '@playwright/test';

import { expect, test } from '../fixtures/app';

// A page of another site (another loopback address, and another port of the
// program's own host) tries to tell whether the program runs and which build
// it serves, by loading its files as sub-resources.

async function servePage(host: string): Promise<{ server: Server; origin: string }> {
  const server = createServer((_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise<void>((done) => server.listen(0, host, done));
  return { server, origin: `http://${host}:${(server.address() as AddressInfo).port}` };
}

/** Whether each probe of `files` on `target` loaded. */
async function probe(page: Page, target: string, files: { css: string; js: string }) {
  return page.evaluate(
    async ({ target, files }) => {
      const element = (tag: 'link' | 'script', url: string) =>
        new Promise<boolean>((done) => {
          const node = document.createElement(tag);
          node.addEventListener('load', () => done(true));
          node.addEventListener('error', () => done(false));
          if (node instanceof HTMLLinkElement) {
            node.rel = 'stylesheet';
            node.href = url;
          } else {
            node.src = url;
          }
          document.body.append(node);
        });
      const fetched = async (url: string) => {
        try {
          await fetch(url, { mode: 'no-cors' });
          return true;
        } catch {
          return false;
        }
      };
      return {
        stylesheet: await element('link', target + files.css),
        script: await element('script', target + files.js),
        fetch: await fetched(target + files.css),
        index: await fetched(target + '/'),
      };
    },
    { target, files },
  );
}

test('a page of another origin cannot load the program\'s files; its own page can', async ({ page, app }) => {
  const index = await (await fetch(app.origin + '/')).text();
  const css = index.match(/href="([^"]+\.css)"/)?.[1];
  const js = index.match(/src="([^"]+\.js)"/)?.[1];
  expect(css, 'index.html names a style sheet').toBeTruthy();
  expect(js, 'index.html names a script').toBeTruthy();
  const files = { css: '/' + css!.replace(/^\//, ''), js: '/' + js!.replace(/^\//, '') };

  // Another site, and another port of the program's own host.
  for (const host of ['127.0.0.2', '127.0.0.1']) {
    const { server, origin } = await servePage(host);
    try {
      await page.goto(origin + '/');
      expect(await probe(page, app.origin, files), `from ${origin}`).toEqual({
        stylesheet: false,
        script: false,
        fetch: false,
        index: false,
      });
    } finally {
      server.close();
    }
  }

  // The control: the same probes from the program's own page load.
  await page.goto(app.origin + '/');
  expect(await probe(page, app.origin, files)).toEqual({ stylesheet: true, script: true, fetch: true, index: true });
});
