import { TestBed } from '@angular/core/testing';

import { NotifyService } from './notify.service';
import { ToastService } from './toast.service';

describe('ToastService', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps toasts in push order and lets each leave 3500 ms after its own push', () => {
    const toasts = TestBed.inject(ToastService);
    toasts.info('uno');
    vi.advanceTimersByTime(400);
    toasts.success('dos');
    vi.advanceTimersByTime(400);
    toasts.danger('tres');
    expect(toasts.list().map((t) => `${t.kind}:${t.message}`)).toEqual([
      'info:uno',
      'success:dos',
      'danger:tres',
    ]);

    vi.advanceTimersByTime(3500 - 800 - 1);
    expect(toasts.list().length).toBe(3);
    vi.advanceTimersByTime(1);
    expect(toasts.list().map((t) => t.message)).toEqual(['dos', 'tres']);
    vi.advanceTimersByTime(400);
    expect(toasts.list().map((t) => t.message)).toEqual(['tres']);
    vi.advanceTimersByTime(400);
    expect(toasts.list()).toEqual([]);
  });

  it('honours its own duration, and a dismissed toast is not dismissed twice', () => {
    const toasts = TestBed.inject(ToastService);
    toasts.push('info', 'corto', 100);
    toasts.push('info', 'largo');
    const [short, long] = toasts.list();
    expect(short.id).not.toBe(long.id);
    expect(short.id).toMatch(/^[0-9a-z]+$/);

    toasts.dismiss(long.id);
    toasts.dismiss(long.id);
    expect(toasts.list()).toEqual([short]);
    vi.advanceTimersByTime(100);
    expect(toasts.list()).toEqual([]);
    vi.advanceTimersByTime(5000);
    expect(toasts.list()).toEqual([]);
  });

  it('NotifyService shows warnings and errors as danger toasts', () => {
    const notify = TestBed.inject(NotifyService);
    notify.info('i');
    notify.warning('w');
    notify.error('e');
    expect(
      TestBed.inject(ToastService)
        .list()
        .map((t) => t.kind),
    ).toEqual(['info', 'danger', 'danger']);
  });
});
