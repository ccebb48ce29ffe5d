import { TestBed } from '@angular/core/testing';

import { THEME_STORAGE, ThemeService } from './theme.service';

/** A media query whose answer the test changes. */
function fakeDarkQuery(initial: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: initial,
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) =>
      listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) =>
      listeners.delete(listener),
  };
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => query),
  );
  return (matches: boolean) =>
    listeners.forEach((listener) => listener({ matches } as MediaQueryListEvent));
}

describe('ThemeService', () => {
  afterEach(() => {
    localStorage.clear();
    vi.unstubAllGlobals();
    document.documentElement.removeAttribute('data-theme');
    document.documentElement.style.colorScheme = '';
  });

  function create() {
    const theme = TestBed.inject(ThemeService);
    TestBed.tick();
    return theme;
  }

  it.each([
    [null, 'system'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'system'],
    ['DARK', 'system'],
  ])('stored %s reads as %s and is written back', (stored, choice) => {
    fakeDarkQuery(false);
    if (stored !== null) localStorage.setItem(THEME_STORAGE, stored);
    expect(create().choice()).toBe(choice);
    expect(localStorage.getItem(THEME_STORAGE)).toBe(choice);
  });

  it('"system" follows the system preference and its changes', () => {
    const changeTo = fakeDarkQuery(true);
    const theme = create();
    expect(theme.effective()).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');

    changeTo(false);
    TestBed.tick();
    expect(theme.effective()).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('an explicit choice wins over the system and is stored', () => {
    fakeDarkQuery(true);
    const theme = create();
    theme.setChoice('light');
    TestBed.tick();
    expect(theme.effective()).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem(THEME_STORAGE)).toBe('light');
  });

  it('applies the theme as soon as it is created, before any change detection', () => {
    fakeDarkQuery(false);
    localStorage.setItem(THEME_STORAGE, 'dark');
    TestBed.inject(ThemeService);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('without media queries the system counts as light', () => {
    vi.stubGlobal('matchMedia', undefined);
    expect(create().effective()).toBe('light');
  });
});
