import AxeBuilder from '@axe-core/playwright';
import { expect, Page, test } from '@playwright/test';

const BLOCKING = new Set(['serious', 'critical']);

/**
 * Runs axe on the page as it stands (dialogs open included) and fails on any
 * serious or critical violation, text under 4.5:1 (3:1 when large) among them.
 * Callers run it once per theme.
 */
export async function expectNoSeriousA11yViolations(page: Page, label: string): Promise<void> {
  // axe walks the whole document: give each check its own time on a loaded machine.
  test.info().setTimeout(test.info().timeout + 30_000);
  // A theme just switched is still fading its colours: measure the end state.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  const results = await new AxeBuilder({ page }).analyze();
  const theme = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const blocking = results.violations
    .filter((v) => BLOCKING.has(v.impact ?? ''))
    .map(
      (v) =>
        `${v.id} (${v.impact}): ${v.help}\n  ` +
        v.nodes.map((n) => `${n.target.join(' ')}${v.id === 'color-contrast' ? `: ${n.any[0]?.message ?? ''}` : ''}`).join('\n  '),
    );
  expect(blocking, `${label} (theme ${theme}): accessibility violations`).toEqual([]);
}
