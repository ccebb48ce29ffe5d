import { TestBed } from '@angular/core/testing';

import { MyToken } from '../../core/api-types';
import { Identity } from '../../core/identity';
import { PermissionsService } from '../../core/permissions.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { REST, renderPage, seedOrgStore, setUpPage } from '../../testing/page-setup';
import { ProfileComponent } from './profile';

// A first render on a loaded machine may take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ME: Identity = {
  fullName: 'Ana Pérez',
  email: 'ana@example.com',
  token: { scope: 'admin' },
  orgs: [
    { slug: 'acme', name: 'Acme', role: 'OWNER' },
    { slug: 'beta', name: 'Beta', role: 'READ' },
  ],
};

const TOKENS: MyToken[] = [
  {
    id: 't-current',
    orgSlug: 'acme',
    scope: 'ADMIN',
    createdAt: '2026-03-04T12:00:00Z',
    lastUsedAt: '2026-12-01T23:30:00Z',
    expiresAt: null,
    currentSession: true,
  },
  { id: 't-other', orgSlug: 'beta', scope: 'READ', createdAt: '2026-01-02T00:00:00Z' },
];

describe('ProfileComponent', () => {
  async function open(tokens: MyToken[] = TOKENS) {
    const env = setUpPage(new FakeBridge());
    const store = seedOrgStore([], 'acme', 'tok');
    sessionStorage.setItem('vntr_token', 'x');
    const view = await renderPage(ProfileComponent);
    expect(view.el.textContent!.trim()).toBe('');
    env.http.expectOne(`${REST}/api/v1/me`).flush(ME);
    await view.settle();
    env.http.expectOne(`${REST}/api/v1/me/tokens`).flush(tokens);
    await view.settle();
    const tab = async (label: string) => {
      (Array.from(view.el.querySelectorAll('[role="tab"]')) as HTMLElement[])
        .find((t) => t.textContent!.includes(label))!
        .click();
      await view.settle();
    };
    const typeConfirm = async (text: string) => {
      const input = document.querySelector('.modal input') as HTMLInputElement;
      input.value = text;
      input.dispatchEvent(new Event('input'));
      await view.settle();
    };
    const dialogButton = (label: string) =>
      (Array.from(document.querySelectorAll('.modal button')) as HTMLButtonElement[]).find(
        (b) => b.textContent!.trim() === label,
      )!;
    return { ...env, ...view, store, tab, typeConfirm, dialogButton };
  }

  afterEach(() => sessionStorage.clear());

  it('shows the identity, the account card and the summary once the identity arrives', async () => {
    const view = await open();
    expect(view.text('.page-header')).toBe('Tu perfil Información de tu cuenta y tokens activos');
    expect(view.texts('[role="tab"]')).toEqual(['Información', 'Mis tokens 2']);
    expect(view.text('.profile-card')).toBe('AP Ana Pérez ana@example.com ADMIN');
    expect(view.text('.profile-summary')).toBe(
      'Organizaciones donde participas 2 Tokens emitidos 2',
    );
    expect(TestBed.inject(PermissionsService).scope()).toBe('ADMIN');
    const name = view.el.querySelector('#profile-name') as HTMLInputElement;
    expect(name.readOnly).toBe(true);
    expect(name.value).toBe('Ana Pérez');
  });

  it('lists the tokens with their dates, the current session marked', async () => {
    const view = await open();
    await view.tab('Mis tokens');
    expect(view.texts('tbody tr')).toEqual([
      'acme Sesión actual ADMIN 04/03/2026 01/12/2026 — Revocar',
      'beta READ 02/01/2026 — — Revocar',
    ]);
  });

  it('without tokens shows the empty state', async () => {
    const view = await open([]);
    await view.tab('Mis tokens');
    expect(view.text('vn-empty')).toBe(
      'No tienes tokens Un admin debe emitirte uno desde una organización.',
    );
  });

  it('edits the full name: sends it trimmed, and a refusal keeps the editing', async () => {
    const view = await open();
    view.button('Editar')!.click();
    await view.settle();
    const name = view.el.querySelector('#profile-name') as HTMLInputElement;
    name.value = '  Ana María  ';
    name.dispatchEvent(new Event('input'));
    view.button('Guardar')!.click();
    await view.settle();
    expect(view.button('Guardando…')!.disabled).toBe(true);
    const refused = view.http.expectOne(`${REST}/api/v1/me`);
    expect(refused.request.body).toEqual({ fullName: 'Ana María' });
    refused.flush({ detail: 'no' }, { status: 422, statusText: 'No' });
    await view.settle();
    expect(view.toasts()).toEqual(['No se pudo actualizar']);
    expect(view.button('Guardar')).not.toBeNull();

    view.button('Guardar')!.click();
    await view.settle();
    view.http.expectOne(`${REST}/api/v1/me`).flush({ ...ME, fullName: 'Ana María' });
    await view.settle();
    expect(view.toasts()).toContain('Perfil actualizado');
    expect(view.button('Editar')).not.toBeNull();
    expect(view.text('.profile-card__name')).toBe('Ana María');
    expect(TestBed.inject(PermissionsService).me()?.fullName).toBe('Ana María');
  });

  it('revoking another token asks for its id, revokes it and reloads the list', async () => {
    const view = await open();
    await view.tab('Mis tokens');
    view.button('Revocar token t-other')!.click();
    await view.settle();
    expect(document.querySelector('.modal__title')!.textContent).toBe('Revocar token');
    expect(document.querySelector('.confirm-type')!.textContent).toContain(
      'El token en beta dejará de funcionar inmediatamente.',
    );
    expect(view.dialogButton('Revocar token').disabled).toBe(true);
    await view.typeConfirm('t-other');
    view.dialogButton('Revocar token').click();
    await view.settle();
    const revoke = view.http.expectOne(`${REST}/api/v1/me/tokens/t-other`);
    expect(revoke.request.method).toBe('DELETE');
    revoke.flush(null);
    await view.settle();
    expect(document.querySelector('.modal')).toBeNull();
    expect(view.toasts()).toEqual(['Token revocado']);
    view.http.expectOne(`${REST}/api/v1/me/tokens`).flush([TOKENS[0]]);
    await view.settle();
    expect(view.texts('tbody tr').length).toBe(1);
    expect(view.router.url).not.toBe('/login');
  });

  it('a refused revocation says so and keeps the confirmation open', async () => {
    const view = await open();
    await view.tab('Mis tokens');
    view.button('Revocar token t-other')!.click();
    await view.settle();
    await view.typeConfirm('t-other');
    view.dialogButton('Revocar token').click();
    await view.settle();
    view.http
      .expectOne(`${REST}/api/v1/me/tokens/t-other`)
      .flush({ detail: 'Token not found' }, { status: 404, statusText: 'Not Found' });
    await view.settle();
    expect(view.toasts()).toEqual(['No se pudo revocar el token: Token not found']);
    expect(document.querySelector('.modal')).not.toBeNull();
  });

  it('revoking the current token logs out: no identity, no active token, session key gone', async () => {
    const view = await open();
    await view.tab('Mis tokens');
    view.button('Revocar token t-current')!.click();
    await view.settle();
    expect(document.querySelector('.confirm-type')!.textContent).toContain(
      'Vas a revocar el token de tu sesión actual. La aplicación cerrará sesión.',
    );
    await view.typeConfirm('t-current');
    view.dialogButton('Revocar token').click();
    await view.settle();
    view.http.expectOne(`${REST}/api/v1/me/tokens/t-current`).flush(null);
    await view.settle();
    expect(view.router.url).toBe('/login');
    expect(view.store.activeToken()).toBeNull();
    expect(view.store.activeOrgSlug()).toBe('acme');
    expect(TestBed.inject(PermissionsService).me()).toBeNull();
    expect(sessionStorage.getItem('vntr_token')).toBeNull();
  });

  it('global logout revokes the current token after the e-mail is typed', async () => {
    const view = await open();
    view.button('Cerrar sesión global')!.click();
    await view.settle();
    expect(document.querySelector('.modal__title')!.textContent).toBe('Cerrar sesión global');
    await view.typeConfirm('ana@example.com');
    view.dialogButton('Cerrar sesión').click();
    await view.settle();
    view.http.expectOne(`${REST}/api/v1/me/tokens/t-current`).flush(null);
    await view.settle();
    expect(view.router.url).toBe('/login');
    expect(view.store.activeToken()).toBeNull();
  });

  it('global logout without a current-session token sends nothing and logs out', async () => {
    const view = await open([TOKENS[1]]);
    view.button('Cerrar sesión global')!.click();
    await view.settle();
    await view.typeConfirm('ana@example.com');
    view.dialogButton('Cerrar sesión').click();
    await view.settle();
    view.http.expectNone(`${REST}/api/v1/me/tokens/t-other`);
    expect(view.router.url).toBe('/login');
  });

  it('drops answers that arrive after the page is left', async () => {
    const env = setUpPage(new FakeBridge());
    const view = await renderPage(ProfileComponent);
    const me = env.http.expectOne(`${REST}/api/v1/me`);
    view.fixture.destroy();
    expect(me.cancelled).toBe(true);
    expect(TestBed.inject(PermissionsService).me()).toBeNull();
  });
});
