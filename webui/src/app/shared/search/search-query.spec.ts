import {
  EnvironmentInjector,
  createEnvironmentInjector,
  runInInjectionContext,
} from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { searchQuery } from './search-query';

describe('searchQuery', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function open(quietMs: number) {
    const injector = createEnvironmentInjector([], TestBed.inject(EnvironmentInjector));
    const applied: string[] = [];
    const query = runInInjectionContext(injector, () =>
      searchQuery(quietMs, () => applied.push(query.search())),
    );
    return { query, applied, close: () => injector.destroy() };
  }

  it('shows each keystroke at once and applies only the last text once typing pauses', () => {
    const { query, applied } = open(250);
    query.type('ac');
    vi.advanceTimersByTime(200);
    query.type('acme');
    expect(query.text()).toBe('acme');
    vi.advanceTimersByTime(249);
    expect(query.search()).toBe('');
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(query.search()).toBe('acme');
    expect(applied).toEqual(['acme']);
  });

  it('drops a pending search when the page closes', () => {
    const { query, applied, close } = open(250);
    query.type('acme');
    close();
    vi.advanceTimersByTime(1000);
    expect(query.search()).toBe('');
    expect(applied).toEqual([]);
  });
});
