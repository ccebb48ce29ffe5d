import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { AdminUser } from '../../core/api-types';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { COPIED_MS, TokenIssuedDialog } from './token-issued-dialog';

const ISSUE = '/api/v1/orgs/acme/tokens';
const USERS: AdminUser[] = [
  { id: 'u1', email: 'ana@example.com', fullName: 'Ana Pérez', createdAt: '' },
  { id: 'u2', email: 'luis@corp.io', fullName: 'Luis Gómez', createdAt: '' },
];

@Component({
  imports: [TokenIssuedDialog],
  template: `@if (open()) {
    <app-token-issued-dialog
      slug="acme"
      [users]="users"
      (closed)="reports.push($event); open.set(false)"
    />
  }`,
})
class Host {
  readonly open = signal(true);
  readonly users = USERS;
  readonly reports: boolean[] = [];
}

describe('TokenIssuedDialog', () => {
  let view: PageHarness<Host>;

  beforeEach(async () => {
    TestBed.configureTestingModule({ providers: pageProviders() });
    view = new PageHarness(Host);
    await view.settle();
  });

  afterEach(() => {
    vi.useRealTimers();
    view.http.verify();
  });

  const dialog = () => view.element.querySelector('app-token-issued-dialog') as HTMLElement | null;
  const select = () => dialog()!.querySelector('select') as HTMLSelectElement;
  const expiry = () => dialog()!.querySelector('input.input') as HTMLInputElement;
  const escape = () => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    view.fixture.detectChanges();
  };
  const chooseUser = (id: string) => {
    select().value = id;
    select().dispatchEvent(new Event('change'));
    view.fixture.detectChanges();
  };

  async function issue(expiresAt: string, scope = 'WRITE', token = 'vn_live_secret') {
    chooseUser('u2');
    view.click(scope, dialog()!);
    view.type(expiry(), expiresAt);
    view.click('Emitir token', dialog()!);
    const request = view.answer('POST', ISSUE, { token });
    await view.settle();
    return request.request.body;
  }

  it('offers the users after an unselectable first choice, with the focus; needs a user to issue', () => {
    const options = Array.from(select().options);
    expect(options.map((o) => o.textContent!.trim())).toEqual([
      '-- selecciona --',
      'ana@example.com · Ana Pérez',
      'luis@corp.io · Luis Gómez',
    ]);
    expect(options[0].disabled).toBe(true);
    expect(document.activeElement).toBe(select());
    expect(view.button('Emitir token', dialog()!).disabled).toBe(true);
    expect(view.text(dialog()!)).toContain('Solo lectura: árbol, blobs y archive.');
    view.click('ADMIN', dialog()!);
    expect(view.text(dialog()!)).toContain('Gestión total de la org (excepto SUPERADMIN).');
    expect(view.button('ADMIN', dialog()!).getAttribute('aria-pressed')).toBe('true');
  });

  it('before issuing, Escape closes without a token', () => {
    escape();
    expect(dialog()).toBeNull();
    expect(view.page.reports).toEqual([false]);
  });

  it('sends an empty expiry as null and shows "Sin caducidad"; a given one trimmed', async () => {
    expect(await issue('   ')).toEqual({ userId: 'u2', scope: 'WRITE', expiresAt: null });
    expect(view.text(dialog()!)).toContain('Sin caducidad');
    expect(view.text(dialog()!)).toContain('scope WRITE');
  });

  it('sends "2027-01-01T00:00:00Z" unchanged', async () => {
    expect(await issue(' 2027-01-01T00:00:00Z ', 'READ')).toEqual({
      userId: 'u2',
      scope: 'READ',
      expiresAt: '2027-01-01T00:00:00Z',
    });
  });

  it.each([
    [{ detail: 'Usuario sin membresía' }, 'Usuario sin membresía'],
    [null, 'No se pudo emitir el token'],
  ])('a refusal %j shows %s and keeps the form', (body, message) => {
    chooseUser('u1');
    view.click('Emitir token', dialog()!);
    expect(view.button('Emitiendo…', dialog()!).disabled).toBe(true);
    view.fail('POST', ISSUE, 422, body);
    expect(view.text(dialog()!)).toContain(message);
    expect(view.button('Emitir token', dialog()!).disabled).toBe(false);
  });

  it('once issued, only the ticked box lets the dialog close: not Escape, the backdrop or "Cerrar" before', async () => {
    await issue('');
    expect(view.text(dialog()!)).toContain(
      'Este es el único momento en el que verás el token completo.',
    );
    expect(view.text(dialog()!.querySelector('.token-reveal')!)).toBe('vn_live_secret');
    expect(document.activeElement).toBe(view.button('Copiar', dialog()!));
    escape();
    (dialog()!.querySelector('.modal-backdrop') as HTMLElement).click();
    view.fixture.detectChanges();
    view.click('Cerrar', dialog()!.querySelector('.modal__header')!);
    expect(view.button('Cerrar', dialog()!.querySelector('.modal__footer')!).disabled).toBe(true);
    expect(dialog()).not.toBeNull();
    expect(view.page.reports).toEqual([]);

    const box = dialog()!.querySelector('input[type="checkbox"]') as HTMLInputElement;
    box.click();
    view.fixture.detectChanges();
    escape();
    expect(dialog()).toBeNull();
    expect(view.page.reports).toEqual([true]);
    expect(document.body.textContent).not.toContain('vn_live_secret');
  });

  it('"Copiar" writes the token and reads "Copiado" for a while; a refused copy changes nothing', async () => {
    await issue('');
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    view.click('Copiar', dialog()!);
    await vi.advanceTimersByTimeAsync(0);
    view.fixture.detectChanges();
    expect(writeText).toHaveBeenCalledWith('vn_live_secret');
    expect(view.button('Copiado', dialog()!)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(COPIED_MS);
    view.fixture.detectChanges();
    expect(view.button('Copiar', dialog()!)).toBeTruthy();

    writeText.mockRejectedValue(new Error('denied'));
    view.click('Copiar', dialog()!);
    await vi.advanceTimersByTimeAsync(0);
    view.fixture.detectChanges();
    expect(view.button('Copiar', dialog()!)).toBeTruthy();
  });

  it('keeps the token out of the console', async () => {
    const spies = (['log', 'info', 'warn', 'error', 'debug'] as const).map((name) =>
      vi.spyOn(console, name),
    );
    await issue('');
    (dialog()!.querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    view.fixture.detectChanges();
    view.click('Cerrar', dialog()!.querySelector('.modal__footer')!);
    const logged = spies
      .flatMap((spy) => spy.mock.calls.flat())
      .map(String)
      .join('\n');
    spies.forEach((spy) => spy.mockRestore());
    expect(logged).not.toContain('vn_live_secret');
    expect(view.page.reports).toEqual([true]);
  });
});
