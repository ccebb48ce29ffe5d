import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, expect } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from './a11y';

export const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts');

/** Answers one platform call with JSON (the query is not part of the match). */
export async function answer(
  fake: FakePeer,
  method: string,
  path: string,
  body: unknown,
  status = 200,
) {
  await fake.route({
    method,
    path,
    status,
    headers: { 'Content-Type': 'application/json' },
    body,
  });
}

/** Answers one platform call with "204 No Content". */
export async function noContent(fake: FakePeer, method: string, path: string) {
  await fake.route({ method, path, status: 204 });
}

/** The calls the page made, preflights left out. */
export async function calls(fake: FakePeer, method: string, path: string) {
  return (await fake.requests()).filter((r) => r.method === method && r.path === path);
}

export const HOSTILE = '<img src=x onerror="window.__pwned=1">';

/** Neither the page nor any frame ran a script from platform text. */
export async function expectNothingRan(page: Page) {
  expect(
    await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned),
  ).toBeUndefined();
  await expect(page.locator('main img')).toHaveCount(0);
}

/**
 * The page in the light and the dark theme: an axe check and a screenshot in
 * each. Dialogs, whose blurred backdrop is slow to render without a GPU, may
 * ask for fewer themes.
 */
export async function inBothThemes(
  page: Page,
  name: string,
  options: { themes?: Array<'light' | 'dark'> } = {},
) {
  const themes = options.themes ?? ['light', 'dark'];
  mkdirSync(ARTIFACTS, { recursive: true });
  const root = page.locator('html');
  const before = (await root.getAttribute('data-theme')) ?? 'light';
  for (const theme of before === 'dark' ? ['dark', 'light'] : ['light', 'dark']) {
    if (!themes.includes(theme as 'light' | 'dark')) continue;
    await setTheme(page, theme);
    await expectNoSeriousA11yViolations(page, name);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({
      path: join(ARTIFACTS, `${name}-${theme}.png`),
      animations: 'disabled',
    });
  }
  await setTheme(page, before);
}

async function setTheme(page: Page, theme: string) {
  const root = page.locator('html');
  if ((await root.getAttribute('data-theme')) === theme) return;
  if ((await page.locator('.modal-backdrop').count()) === 0) {
    await page
      .getByRole('button', {
        name: theme === 'dark' ? 'Modo oscuro' : 'Modo claro',
      })
      .click();
  } else {
    await page.evaluate((value) => {
      document.documentElement.setAttribute('data-theme', value);
      document.documentElement.style.colorScheme = value;
    }, theme);
  }
  await expect(root).toHaveAttribute('data-theme', theme);
}
