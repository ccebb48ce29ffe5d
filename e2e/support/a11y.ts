import AxeBuilder from '@axe-core/playwright';
import { expect, Page, test } from '@playwright/test';
import { appendFileSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';


const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts');
const BLOCKING = new Set(['serious', 'critical']);

/**
 * Runs axe on the page as it stands (dialogs open included) and fails on any
 * serious or critical violation. Colour contrast is written to
 * test-artifacts/a11y-contrast.jsonl instead: the palette is given, so it is
 * reported for review rather than enforced.
 */
export async function expectNoSeriousA11yViolations(page: Page, label: string): Promise<void> {
  // axe walks the whole document: give each check its own time on a loaded machine.
  test.info().setTimeout(test.info().timeout + 30_000);
  const results = await new AxeBuilder({ page }).analyze();
  const contrast = results.violations.filter((v) => v.id === 'color-contrast');
  if (contrast.length > 0) {
    mkdirSync(ARTIFACTS, { recursive: true });
    const theme = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    for (const violation of contrast) {
      for (const node of violation.nodes) {
        const line = { page: label, theme, target: node.target.join(' '), summary: node.failureSummary };
        appendFileSync(join(ARTIFACTS, 'a11y-contrast.jsonl'), JSON.stringify(line) + '\n');
      }
    }
    test.info().annotations.push({ type: 'a11y-contrast', description: `${label}: ${contrast[0].nodes.length} node(s)` });
  }
  const blocking = results.violations
    .filter((v) => v.id !== 'color-contrast' && BLOCKING.has(v.impact ?? ''))
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n  ${v.nodes.map((n) => n.target.join(' ')).join('\n  ')}`);
  expect(blocking, `${label}: accessibility violations`).toEqual([]);
}
