import { expect, Page } from '@playwright/test';

/** Where the interface keeps the user's theme choice (per origin). */
export const THEME_STORAGE_KEY = 'vntr_theme';

/** Switches the theme as a user would keep it, reloads, and waits for it to apply. */
export async function useTheme(page: Page, theme: 'light' | 'dark'): Promise<void> {
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [THEME_STORAGE_KEY, theme]);
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
  await page.evaluate(() => document.fonts.ready);
}
