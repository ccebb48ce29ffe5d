import { TestBed } from '@angular/core/testing';

import { ToastService } from '../../core/toast.service';
import { VnIcon } from '../icon/icon';
import { VnToasts } from './toasts';

describe('vn-toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function render() {
    const fixture = TestBed.createComponent(VnToasts);
    const toasts = TestBed.inject(ToastService);
    const entries = () => {
      fixture.detectChanges();
      return Array.from(fixture.nativeElement.querySelectorAll('.toast')) as HTMLElement[];
    };
    return { toasts, entries };
  }

  it('shows each toast with its kind and icon, in push order, and lets each leave after 3500 ms', () => {
    const { toasts, entries } = render();
    toasts.success('Guardado');
    vi.advanceTimersByTime(1000);
    toasts.danger('Falló');
    toasts.info('Aviso');

    const shown = entries();
    expect(shown.map((e) => e.className)).toEqual([
      'toast toast--success',
      'toast toast--danger',
      'toast toast--info',
    ]);
    expect(shown.map((e) => e.querySelector('.toast__message')!.textContent)).toEqual([
      'Guardado',
      'Falló',
      'Aviso',
    ]);
    expect(shown.map((e) => e.querySelectorAll('svg')[0].innerHTML)).toEqual([
      iconMarkup('check'),
      iconMarkup('warn'),
      iconMarkup('info'),
    ]);

    vi.advanceTimersByTime(2500);
    expect(entries().map((e) => e.textContent!.trim())).toEqual(['Falló', 'Aviso']);
    vi.advanceTimersByTime(1000);
    expect(entries()).toEqual([]);
  });

  it('a click on the entry or on its close button dismisses that toast only', () => {
    const { toasts, entries } = render();
    toasts.info('uno');
    toasts.info('dos');
    toasts.info('tres');
    entries()[1].click();
    expect(entries().map((e) => e.textContent!.trim())).toEqual(['uno', 'tres']);
    const close = entries()[0].querySelector('button[aria-label="Cerrar"]') as HTMLButtonElement;
    close.click();
    expect(entries().map((e) => e.textContent!.trim())).toEqual(['tres']);
    expect(toasts.list().length).toBe(1);
  });

  it('shows messages as text, never as markup', () => {
    const { toasts, entries } = render();
    toasts.danger('<img src=x onerror="alert(1)">');
    const [entry] = entries();
    expect(entry.querySelector('img')).toBeNull();
    expect(entry.querySelector('.toast__message')!.textContent).toBe(
      '<img src=x onerror="alert(1)">',
    );
  });
});

function iconMarkup(name: string): string {
  const fixture = TestBed.createComponent(VnIcon);
  fixture.componentRef.setInput('name', name);
  fixture.detectChanges();
  return fixture.nativeElement.querySelector('svg').innerHTML;
}
