import { TestBed } from '@angular/core/testing';

import { Identity } from '../../core/identity';
import { OrgStore } from '../../core/org-store';
import { PermissionsService } from '../../core/permissions.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { org } from '../../testing/orgs';
import { REST, renderPage, seedOrgStore, setUpPage } from '../../testing/page-setup';
import { LoginComponent, orgMetaFrom } from './login';

// A first render on a loaded machine may take seconds.
vi.setConfig({ testTimeout: 20_000 });

function identity(extra: Partial<Identity> = {}): Identity {
  return {
    fullName: 'Ana Pérez',
    email: 'ana@example.com',
    token: { scope: 'WRITE' },
    orgs: [
      { slug: 'acme', name: 'Acme Corp', role: 'OWNER' },
      { slug: 'beta', name: 'Beta Labs', role: 'ADMIN' },
      { slug: 'gamma', name: 'Gamma', role: 'READ' },
    ],
    ...extra,
  };
}

/** A native side that stores what it is given, as the organisation commands do. */
function nativeSide(stored = [org('old', { org_name: 'Old Org' })]) {
  const state = {
    orgs: [...stored],
    tokens: new Map<string, string>(),
    active: null as string | null,
  };
  const bridge = new FakeBridge()
    .answer('org_save_token', (a) => void state.tokens.set(String(a!['slug']), String(a!['token'])))
    .answer('org_upsert', (a) => {
      const meta = a!['meta'] as ReturnType<typeof org>;
      state.orgs = [...state.orgs.filter((o) => o.org_slug !== meta.org_slug), meta];
      return state.orgs;
    })
    .answer('org_set_active', (a) => void (state.active = String(a!['slug'])))
    .answer('org_get_token', (a) => {
      const token = state.tokens.get(String(a!['slug']));
      if (token === undefined)
        throw 'keyring read failed: No matching entry found in secure storage';
      return token;
    });
  return { bridge, state };
}

describe('LoginComponent', () => {
  async function open(
    bridge = nativeSide().bridge,
    stored = [org('old', { org_name: 'Old Org' })],
  ) {
    const env = setUpPage(bridge);
    const store = seedOrgStore(stored, null, null);
    const view = await renderPage(LoginComponent);
    const field = view.el.querySelector('input#login-token') as HTMLInputElement;
    const type = async (value: string) => {
      field.value = value;
      field.dispatchEvent(new Event('input'));
      await view.settle();
    };
    const submit = async () => {
      view.el.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }));
      await view.settle();
    };
    const answerMe = async (body: unknown, status = 200) => {
      const request = env.http.expectOne(`${REST}/api/v1/me`);
      const authorization = request.request.headers.get('Authorization');
      request.flush(body as object, { status, statusText: status === 200 ? 'OK' : 'Error' });
      await view.settle();
      return authorization;
    };
    return { ...env, ...view, store, field, type, submit, answerMe, bridge };
  }

  it('shows the brand, the heading for a first or a further organisation, and the stored ones', async () => {
    const first = await open(nativeSide([]).bridge, []);
    expect(first.text('.login-title')).toBe('Verificar acceso');
    expect(first.text('.login-foot')).toBe('0 org(s) ya añadidas — multi-org (ADR-0020)');
    expect(first.el.querySelector('.login-saved')).toBeNull();
    expect(document.activeElement).toBe(first.field);
    expect(first.field.type).toBe('password');
    expect(first.field.autocomplete).toBe('off');
    expect(first.field.placeholder).toBe('vntr_...');
    first.fixture.destroy();
    TestBed.resetTestingModule();

    const more = await open(nativeSide().bridge, [
      org('acme', { org_name: 'Acme Corp', scope: 'ADMIN' }),
      org('beta', { org_name: 'Beta Labs' }),
    ]);
    expect(more.text('.login-brand')).toBe('VN Tarvo Dev cliente desktop');
    expect(more.text('.login-title')).toBe('Añadir otra organización');
    expect(more.texts('.login-saved__org')).toEqual([
      'Acme Corp acme · ADMIN',
      'Beta Labs beta · READ',
    ]);
    expect(more.text('.login-foot')).toBe('2 org(s) ya añadidas — multi-org (ADR-0020)');
  });

  it('the eye button masks and shows the token', async () => {
    const view = await open();
    const toggle = view.button('Mostrar')!;
    expect(toggle.title).toBe('Mostrar');
    toggle.click();
    await view.settle();
    expect(view.field.type).toBe('text');
    expect(view.button('Ocultar')).not.toBeNull();
  });

  it('a token of white space sends nothing; typing clears the error', async () => {
    const view = await open();
    await view.type('   ');
    await view.submit();
    expect(view.text('.field__error')).toBe('Introduce un token Bearer');
    view.http.expectNone(`${REST}/api/v1/me`);
    await view.type('v');
    expect(view.el.querySelector('.field__error')).toBeNull();
    expect(view.text('.field__hint')).toContain('secure store del SO');
  });

  it('joins the first organisation of the token, stores token then record, and opens "Mis orgs"', async () => {
    const { bridge, state } = nativeSide();
    const view = await open(bridge);
    await view.type('  vntr_secret  ');
    await view.submit();
    expect(view.button('Verificando…')!.disabled).toBe(true);
    expect(view.el.querySelector('form')!.getAttribute('aria-busy')).toBe('true');
    expect(await view.answerMe(identity())).toBe('Bearer vntr_secret');

    expect(bridge.commands()).toEqual([
      'org_save_token',
      'org_upsert',
      'org_set_active',
      'org_get_token',
    ]);
    expect(bridge.calls[0].args).toEqual({ slug: 'acme', token: 'vntr_secret' });
    expect(state.orgs.map((o) => o.org_slug)).toEqual(['old', 'acme']);
    expect(view.store.activeOrgSlug()).toBe('acme');
    expect(view.store.activeToken()).toBe('vntr_secret');
    expect(TestBed.inject(PermissionsService).me()?.fullName).toBe('Ana Pérez');
    expect(view.router.url).toBe('/mis-orgs');
    expect(view.field.value).toBe('');
    // The token lives in the credential store and in memory, nowhere in browser storage.
    for (const storage of [localStorage, sessionStorage]) {
      for (let i = 0; i < storage.length; i++) {
        expect(storage.getItem(storage.key(i)!)).not.toContain('vntr_secret');
      }
    }
  });

  it.each([
    ['a 401', { detail: 'revoked' }, 401, 'Token inválido o expirado'],
    ['a server error', { detail: 'boom' }, 500, 'No se pudo validar el token'],
    [
      'an identity without organisations',
      identity({ orgs: [] }),
      200,
      'El token no tiene ninguna organización asociada.',
    ],
    [
      'an identity without a token object',
      identity({ token: undefined }),
      200,
      'No se pudo validar el token',
    ],
    [
      'an identity without an orgs list',
      identity({ orgs: undefined }),
      200,
      'No se pudo validar el token',
    ],
  ])('%s leaves no active token and says why', async (_label, body, status, message) => {
    const { bridge } = nativeSide();
    const view = await open(bridge);
    seedOrgStore(view.store.orgs(), 'old', 'old-token');
    await view.type('vntr_bad');
    await view.submit();
    await view.answerMe(body, status);
    expect(view.text('.field__error')).toBe(message);
    expect(view.store.activeToken()).toBeNull();
    expect(view.store.activeOrgSlug()).toBe('old');
    expect(bridge.commands()).toEqual([]);
    expect(view.button('Verificar y añadir')!.disabled).toBe(false);
    expect(view.router.url).not.toBe('/mis-orgs');
  });

  it('without a credential store the organisation lives in memory, marked for re-authentication', async () => {
    const bridge = new FakeBridge().fail('org_save_token', 'keyring init failed: no service');
    const view = await open(bridge, []);
    await view.type('vntr_mem');
    await view.submit();
    await view.answerMe(identity());
    expect(view.toasts()).toContain(
      'El secure store del SO no está disponible — el token solo vivirá en memoria de esta sesión.',
    );
    expect(view.store.orgs()).toEqual([
      expect.objectContaining({ org_slug: 'acme', requires_reauth: true }),
    ]);
    expect(view.store.activeOrgSlug()).toBe('acme');
    expect(view.store.activeToken()).toBe('vntr_mem');
    expect(view.router.url).toBe('/mis-orgs');
  });

  describe('returning to a stored organisation', () => {
    it('activates it, reads the identity with its token and opens "Mis orgs"', async () => {
      const { bridge, state } = nativeSide();
      state.tokens.set('old', 'tok-old');
      const view = await open(bridge);
      view.button('Old Org old · READ')!.click();
      await view.settle();
      expect(await view.answerMe(identity())).toBe('Bearer tok-old');
      expect(state.active).toBe('old');
      expect(view.router.url).toBe('/mis-orgs');
    });

    it('without a readable token asks to add it again, with no request', async () => {
      const view = await open();
      view.button('Old Org old · READ')!.click();
      await view.settle();
      expect(view.text('.field__error')).toBe(
        'El token no está disponible — vuelve a añadir esta org.',
      );
      view.http.expectNone(`${REST}/api/v1/me`);
    });

    it.each([
      [401, 'El token de esta org ha caducado.'],
      [503, 'No se pudo activar la org.'],
    ])('an identity answer %s says "%s"', async (status, message) => {
      const { bridge, state } = nativeSide();
      state.tokens.set('old', 'tok-old');
      const view = await open(bridge);
      view.button('Old Org old · READ')!.click();
      await view.settle();
      await view.answerMe({}, status);
      expect(view.text('.field__error')).toBe(message);
    });
  });
});

describe('orgMetaFrom', () => {
  const now = new Date(Date.UTC(2026, 11, 15, 1, 17, 5, 42));

  it('takes the first organisation, the scope and the time in UTC', () => {
    expect(orgMetaFrom(identity(), now)).toEqual({
      org_slug: 'acme',
      org_name: 'Acme Corp',
      role: 'OWNER',
      full_name: 'Ana Pérez',
      scope: 'WRITE',
      added_at: '2026-12-15T01:17:05.042Z',
      requires_reauth: false,
    });
  });

  it.each([
    [{ slug: 'x', name: '', role: '' }, { scope: 'ADMIN' }, 'x', 'ADMIN', 'ADMIN'],
    [{ slug: 'x', name: 'X', role: null }, {}, 'X', 'member', 'read'],
  ])('falls back for %o with token %o', (first, token, name, role, scope) => {
    const meta = orgMetaFrom(identity({ orgs: [first], token }), now);
    expect([meta.org_name, meta.role, meta.scope]).toEqual([name, role, scope]);
  });
});
