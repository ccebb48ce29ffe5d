import { Page } from '@playwright/test';

/**
 * The controls that the toast stack lies over: every visible button, link or
 * field outside the stack whose visible part (after the clipping of scrolled
 * ancestors and the window) meets the stack's box. Empty when nothing is covered.
 */
export async function controlsUnderToasts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    type Box = { left: number; top: number; right: number; bottom: number };
    const meet = (a: Box, b: Box): Box => ({
      left: Math.max(a.left, b.left),
      top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right),
      bottom: Math.min(a.bottom, b.bottom),
    });
    const empty = (b: Box) => b.right - b.left < 1 || b.bottom - b.top < 1;

    const stacks = Array.from(document.querySelectorAll('.toasts'))
      .filter((stack) => stack.querySelector('.toast') !== null)
      .map((stack) => stack.getBoundingClientRect());
    if (stacks.length === 0) return ['no toast on screen'];
    const covered: string[] = [];
    const controls = document.querySelectorAll<HTMLElement>(
      'button, a[href], input, select, textarea, [role="button"], [role="tab"], [role="menuitem"]',
    );
    for (const control of Array.from(controls)) {
      if (control.closest('.toasts')) continue;
      const style = getComputedStyle(control);
      if (style.visibility !== 'visible' || style.display === 'none') continue;
      let box: Box = control.getBoundingClientRect();
      box = meet(box, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
      for (let up = control.parentElement; up && !empty(box); up = up.parentElement) {
        const clip = getComputedStyle(up);
        if (clip.overflowX !== 'visible' || clip.overflowY !== 'visible') box = meet(box, up.getBoundingClientRect());
      }
      if (empty(box)) continue;
      if (stacks.some((stack) => !empty(meet(box, stack)))) {
        const name = (control.getAttribute('aria-label') || control.textContent || control.tagName).replace(/\s+/g, ' ').trim();
        covered.push(`${name} at ${Math.round(box.left)},${Math.round(box.top)}`);
      }
    }
    return covered;
  });
}
