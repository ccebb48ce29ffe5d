import { DOCUMENT } from '@angular/common';
import { DestroyRef, Injectable, computed, effect, inject, signal } from '@angular/core';

import { readLocal, writeLocal } from './browser-storage';

export type ThemeChoice = 'light' | 'dark' | 'system';
export type Theme = 'light' | 'dark';

export const THEME_STORAGE = 'vntr_theme';

/** The user's theme choice, the system's preference, and the theme that results. */
@Injectable({ providedIn: 'root' })
export class ThemeService {
  private readonly document = inject(DOCUMENT);

  private readonly chosen = signal<ThemeChoice>(storedChoice());
  private readonly systemDark = signal(false);

  readonly choice = this.chosen.asReadonly();
  readonly systemPrefersDark = this.systemDark.asReadonly();
  readonly effective = computed<Theme>(() => {
    const choice = this.choice();
    if (choice !== 'system') return choice;
    return this.systemPrefersDark() ? 'dark' : 'light';
  });

  constructor() {
    const query = this.document.defaultView?.matchMedia?.('(prefers-color-scheme: dark)');
    if (query) {
      this.systemDark.set(query.matches);
      const follow = (event: MediaQueryListEvent) => this.systemDark.set(event.matches);
      query.addEventListener?.('change', follow);
      inject(DestroyRef).onDestroy(() => query.removeEventListener?.('change', follow));
    }
    // Applied at once as well, so the first screen already has its colours.
    this.apply(this.effective());
    writeLocal(THEME_STORAGE, this.choice());
    effect(() => this.apply(this.effective()));
    effect(() => writeLocal(THEME_STORAGE, this.choice()));
  }

  setChoice(choice: ThemeChoice): void {
    this.chosen.set(choice);
  }

  private apply(theme: Theme): void {
    const root = this.document.documentElement;
    root.setAttribute('data-theme', theme);
    root.style.colorScheme = theme;
  }
}

function storedChoice(): ThemeChoice {
  const stored = readLocal(THEME_STORAGE);
  return stored === 'light' || stored === 'dark' || stored === 'system' ? stored : 'system';
}
