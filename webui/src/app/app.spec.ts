import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';

import { App } from './app';
import { routes } from './app.routes';
import { CycleContext } from './core/cycle-context';
import { BACKEND_URL_STORAGE, DEFAULT_REST_ORIGIN } from './core/backend-url.service';
import { authInterceptor } from './core/http/auth.interceptor';
import { errorInterceptor } from './core/http/error.interceptor';
import { loadingInterceptor } from './core/http/loading.interceptor';
import { Identity } from './core/identity';
import { LoadingService } from './core/loading.service';
import { OrgStore } from './core/org-store';
import { PermissionsService } from './core/permissions.service';
import { ThemeService } from './core/theme.service';
import { FakeBridge } from './testing/fake-bridge';
import { org } from './testing/orgs';
import { loadIdentity } from './testing/sign-in';

const REST = 'http://rest.test';
const WEB = 'https://web.test';

function identity(scope: string, fullName = 'Ana Pérez'): Identity {
  return { fullName, email: 'ana@example.com', token: { scope }, orgs: [] };
}

interface Setup {
  bridge?: FakeBridge;
  manifest?: () => Promise<Response>;
}

function words(node: Node): string {
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const parts: string[] = [];
  while (walker.nextNode()) parts.push(walker.currentNode.textContent ?? '');
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

describe('App shell', () => {
  let bridge: FakeBridge;
  let fetchMock: ReturnType<typeof vi.fn>;
  let fixture: ComponentFixture<App>;
  let app: App;
  let router: Router;
  let http: HttpTestingController;
  let store: OrgStore;
  let permissions: PermissionsService;

  /** A native side with organisations acme (active) and beta, each with a token. */
  function nativeSide() {
    const state = {
      orgs: [
        org('acme', { org_name: 'Acme Corp', scope: 'ADMIN' }),
        org('beta', { org_name: 'Beta Labs' }),
      ],
      active: 'acme',
    };
    return new FakeBridge()
      .answer('plugin:app|version', '0.4.8')
      .answer('org_list', () => state.orgs)
      .answer('org_get_active', () => state.active)
      .answer('org_get_token', (args) => `tok-${String(args?.['slug'])}`)
      .answer('org_set_active', (args) => void (state.active = String(args?.['slug'])))
      .answer('org_remove', (args) => {
        state.orgs = state.orgs.filter((o) => o.org_slug !== args?.['slug']);
        return state.orgs;
      });
  }

  async function start({ bridge: given, manifest }: Setup = {}) {
    bridge = given ?? nativeSide();
    fetchMock = vi.fn(manifest ?? (() => Promise.resolve(new Response('{}', { status: 404 }))));
    vi.stubGlobal('fetch', fetchMock);
    localStorage.setItem(BACKEND_URL_STORAGE, REST);
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideRouter(routes),
        provideHttpClient(
          withInterceptors([loadingInterceptor, errorInterceptor, authInterceptor]),
        ),
        provideHttpClientTesting(),
        { provide: DEFAULT_REST_ORIGIN, useValue: WEB },
      ],
    });
    router = TestBed.inject(Router);
    http = TestBed.inject(HttpTestingController);
    store = TestBed.inject(OrgStore);
    permissions = TestBed.inject(PermissionsService);
  }

  /** Signs in as acme (active) and beta, and loads the identity unless `scope` is null. */
  async function logIn(scope: string | null = 'READ') {
    if (bridge.isDesktop) {
      await store.load();
    } else {
      await store.addOrUpdate(org('acme', { org_name: 'Acme Corp', scope: 'ADMIN' }), 'tok-acme');
      await store.addOrUpdate(org('beta', { org_name: 'Beta Labs' }), 'tok-beta');
      await store.setActive('acme');
    }
    if (scope !== null) await loadIdentity(permissions, http, identity(scope));
  }

  async function render(address = '/mis-orgs') {
    fixture = TestBed.createComponent(App);
    app = fixture.componentInstance;
    await router.navigateByUrl(address);
    await settle();
  }

  async function settle() {
    for (let i = 0; i < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve));
      fixture.detectChanges();
      await fixture.whenStable();
    }
  }

  const el = () => fixture.nativeElement as HTMLElement;
  /** The text of each match, with a space between the texts of separate elements. */
  const texts = (selector: string) => Array.from(el().querySelectorAll(selector)).map(words);

  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  describe('layout', () => {
    it('logged out shows only the page and the toasts, and every route leads to the login page', async () => {
      await start();
      await render('/issues');
      expect(router.url).toBe('/login');
      expect(el().querySelector('.sidebar')).toBeNull();
      expect(el().querySelector('.topbar')).toBeNull();
      expect(el().querySelector('vn-toasts')).not.toBeNull();
      expect(el().textContent).toContain('Verificar acceso');
    });

    it('logged in shows brand, switcher, navigation, crumbs and the user chip', async () => {
      await start();
      await logIn('READ');
      await render('/mis-orgs');

      expect(texts('.sidebar__brand')).toEqual(['VN Tarvo Dev cliente · v0.4.8']);
      expect(texts('.org-switch')).toEqual(['AC Acme Corp ADMIN · acme']);
      expect(texts('.sidebar__section')).toEqual(['Tarvo de desarrollo', 'Personal']);
      expect(texts('.nav-item')).toEqual([
        'Issues Jira',
        'Conexión Jira',
        'Nuevo tarvo',
        'Requisitos/ADRs',
        'Mis orgs',
        'Mis artefactos',
        'Perfil',
      ]);
      expect(texts('.nav-item--active')).toEqual(['Mis orgs']);
      expect(texts('.crumbs > *')).toEqual(['Tarvo Dev', '', 'Mis orgs']);
      expect(texts('.user-chip')).toEqual(['AP Ana Pérez READ']);
      expect(el().querySelector('.user-chip')!.getAttribute('href')).toBe('/profile');
    });

    it.each([
      ['READ', []],
      ['WRITE', []],
      ['ADMIN', ['Organizaciones']],
      ['SUPERADMIN', ['Dashboard', 'Organizaciones', 'Usuarios', 'Audit log']],
    ])('scope %s shows the administration items %j', async (scope, items) => {
      await start();
      await logIn(scope);
      await render();
      expect(app.adminItems().map((item) => item.label)).toEqual(items);
      const hasSection = texts('.sidebar__section').includes('Administración');
      expect(hasSection).toBe(items.length > 0);
    });

    it('without an identity shows no user chip and no administration group', async () => {
      await start();
      await logIn(null);
      await render();
      expect(el().querySelector('.user-chip')).toBeNull();
      expect(texts('.sidebar__section')).not.toContain('Administración');
      expect(app.scopeLabel()).toBe('');
    });

    it('switches to the bare layout when the last organisation goes', async () => {
      await start();
      await logIn();
      await render();
      await store.remove('acme');
      await store.remove('beta');
      fixture.detectChanges();
      expect(el().querySelector('.sidebar')).toBeNull();
    });

    it('shows the loading bar while requests are in flight', async () => {
      await start();
      await logIn();
      await render();
      // "Mis orgs" asks for the published tags as it opens.
      http.expectOne(`${REST}/api/v1/orgs`).flush({ orgs: [] });
      await settle();
      expect(el().querySelector('.loading-bar')).toBeNull();
      TestBed.inject(LoadingService).start();
      fixture.detectChanges();
      expect(el().querySelector('.loading-bar')).not.toBeNull();
    });

    it('marks a navigation item active at and below its route', async () => {
      await start();
      await logIn('ADMIN');
      await render('/orgs/acme');
      expect(texts('.nav-item--active')).toEqual(['Organizaciones']);
      expect(texts('.crumbs__link')).toEqual(['Tarvo Dev', 'Organizaciones']);
      expect(texts('.crumbs__current')).toEqual(['acme']);
    });
  });

  describe('development cycle', () => {
    it('every cycle page carries the step bar, the current step marked; other pages do not', async () => {
      await start();
      await logIn();
      await render('/tarvo/review');
      expect(texts('.steps__link')).toEqual([
        '1 Configuración',
        '2 Verificación',
        '3 Sesión',
        '4 Tests',
        '5 Diff',
        '6 Revisión',
      ]);
      expect(texts('[aria-current=step]')).toEqual(['6 Revisión']);

      const links = Array.from(el().querySelectorAll<HTMLAnchorElement>('.steps__link'));
      links[1].click();
      await settle();
      expect(router.url).toBe('/tarvo/env-check');
      expect(texts('[aria-current=step]')).toEqual(['2 Verificación']);

      await router.navigateByUrl('/issues');
      await settle();
      expect(el().querySelector('.steps__link')).toBeNull();
    });

    it('"Nuevo tarvo" forgets the cycle walked before', async () => {
      await start();
      await logIn();
      const cycle = TestBed.inject(CycleContext);
      cycle.setIssue('OLD-1', 'Vieja');
      cycle.setProject({ projectPath: '/old', stack: 'x', buildCommand: 'b', testCommand: 't' });
      await render('/issues');
      Array.from(el().querySelectorAll<HTMLAnchorElement>('.nav-item'))
        .find((a) => a.textContent?.includes('Nuevo tarvo'))!
        .click();
      await settle();
      expect(router.url).toBe('/tarvo/config');
      expect([cycle.issueKey(), cycle.projectPath()]).toEqual(['', '']);

      // Other items keep it.
      cycle.setIssue('KEEP-1');
      Array.from(el().querySelectorAll<HTMLAnchorElement>('.nav-item'))
        .find((a) => a.textContent?.includes('Requisitos/ADRs'))!
        .click();
      await settle();
      expect(cycle.issueKey()).toBe('KEEP-1');
    });
  });

  describe('routes', () => {
    it.each([
      ['/tarvo', '/mis-orgs'],
      ['/nothing/here', '/mis-orgs'],
      ['/', '/mis-orgs'],
      ['/specs/review', '/specs/review'],
      ['/issue-detail/ABC-1', '/issue-detail/ABC-1'],
    ])('logged in, %s shows %s', async (address, landing) => {
      await start();
      await logIn();
      await render(address);
      expect(router.url).toBe(landing);
    });

    it('a user without admin scope opening /orgs/acme is warned once and lands on /mis-orgs', async () => {
      await start();
      await logIn('READ');
      await render('/orgs/acme');
      expect(router.url).toBe('/mis-orgs');
      expect(texts('.toast')).toEqual(['Sin permisos para acceder a esta sección']);
    });

    it('scope ADMIN may open /users: its guard asks only for admin or above', async () => {
      await start();
      await logIn('ADMIN');
      await render('/users');
      expect(router.url).toBe('/users');
    });
  });

  describe('organisation switcher', () => {
    it('lists the organisations with the active one ticked, then "Añadir organización"', async () => {
      await start();
      await logIn();
      await render();
      (el().querySelector('.org-switch') as HTMLButtonElement).click();
      fixture.detectChanges();
      expect(texts('.org-menu__title')).toEqual(['Cambiar de organización']);
      expect(texts('.org-menu__item')).toEqual([
        'AC Acme Corp acme · ADMIN',
        'BL Beta Labs beta · READ',
        'Añadir organización',
      ]);
      const items = el().querySelectorAll('.org-menu__item');
      expect(items[0].classList).toContain('org-menu__item--active');
      expect(items[1].classList).not.toContain('org-menu__item--active');
    });

    it('moves with arrows, closes on Escape and on a click outside, and gives the focus back to the switch', async () => {
      await start();
      await logIn();
      await render();
      const trigger = el().querySelector('.org-switch') as HTMLButtonElement;
      const open = async () => {
        trigger.click();
        fixture.detectChanges();
        await settle();
      };
      const key = (k: string) => {
        (document.activeElement as HTMLElement).dispatchEvent(
          new KeyboardEvent('keydown', { key: k, bubbles: true }),
        );
        fixture.detectChanges();
      };
      const focusedText = () => (document.activeElement as HTMLElement).textContent!.trim();

      await open();
      expect(focusedText()).toContain('Acme Corp');
      key('ArrowDown');
      expect(focusedText()).toContain('Beta Labs');
      key('End');
      expect(focusedText()).toBe('Añadir organización');
      key('ArrowDown');
      expect(focusedText()).toContain('Acme Corp');
      key('ArrowUp');
      expect(focusedText()).toBe('Añadir organización');
      key('Escape');
      expect(el().querySelector('.org-menu')).toBeNull();
      expect(document.activeElement).toBe(trigger);

      await open();
      document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      fixture.detectChanges();
      expect(el().querySelector('.org-menu')).toBeNull();
      // A click on the switch itself toggles; it is not a click outside.
      await open();
      trigger.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      fixture.detectChanges();
      expect(el().querySelector('.org-menu')).not.toBeNull();
    });

    it('choosing the active organisation only closes the menu', async () => {
      await start();
      await logIn();
      await render();
      const before = bridge.calls.length;
      app.orgPickerOpen.set(true);
      await app.switchTo(store.orgs()[0]);
      expect(app.orgPickerOpen()).toBe(false);
      expect(bridge.calls.length).toBe(before);
      http.expectNone(`${REST}/api/v1/me`);
    });

    it('switching activates the organisation, loads its identity with its token and leaves admin areas it may not see', async () => {
      await start();
      await logIn('ADMIN');
      await render('/orgs');
      const switching = app.switchTo(store.orgs()[1]);
      await settle();
      const request = http.expectOne(`${REST}/api/v1/me`);
      expect(request.request.headers.get('Authorization')).toBe('Bearer tok-beta');
      request.flush(identity('READ', 'Bea'));
      await switching;
      await settle();

      expect(bridge.commands()).toContain('org_set_active');
      expect(store.activeOrgSlug()).toBe('beta');
      expect(permissions.me()?.fullName).toBe('Bea');
      expect(router.url).toBe('/mis-orgs');
    });

    it('a refused switch changes nothing and reaches the caller', async () => {
      await start();
      bridge.fail('org_set_active', "org 'beta' not in store");
      await logIn();
      await render();
      await expect(app.switchTo(store.orgs()[1])).rejects.toBe("org 'beta' not in store");
      expect(store.activeOrgSlug()).toBe('acme');
      http.expectNone(`${REST}/api/v1/me`);
    });

    it('"Añadir organización" closes the menu and opens the login page inside the shell', async () => {
      await start();
      await logIn();
      await render();
      app.orgPickerOpen.set(true);
      app.addOrg();
      await settle();
      expect(app.orgPickerOpen()).toBe(false);
      expect(router.url).toBe('/login');
      expect(el().querySelector('.sidebar')).not.toBeNull();
    });

    it('a refused token typed inside the shell keeps its text and its error when the layout changes', async () => {
      await start();
      await logIn();
      await render();
      app.addOrg();
      await settle();
      const field = () => el().querySelector<HTMLInputElement>('input#login-token')!;
      field().value = 'vntr_wrong';
      field().dispatchEvent(new Event('input'));
      el()
        .querySelector('form')!
        .dispatchEvent(new Event('submit', { cancelable: true }));
      await settle();
      http.expectOne(`${REST}/api/v1/me`).flush({}, { status: 401, statusText: 'Unauthorized' });
      await settle();
      expect(el().querySelector('.sidebar')).toBeNull();
      expect(field().value).toBe('vntr_wrong');
      expect(el().querySelector('.field__error')?.textContent?.trim()).toBe(
        'Token inválido o expirado',
      );

      // A later visit starts clean.
      store.useToken('tok-acme');
      await router.navigateByUrl('/mis-orgs');
      await router.navigateByUrl('/login');
      await settle();
      expect(field().value).toBe('');
      expect(el().querySelector('.field__error')).toBeNull();
    });
  });

  describe('logout', () => {
    it('of the only organisation leads to the login page with the bare layout', async () => {
      await start();
      await logIn();
      bridge.answer('org_list', [store.orgs()[0]]);
      await store.load();
      bridge.answer('org_remove', []);
      await render('/issues');
      await app.logout();
      await settle();
      expect(bridge.calls.find((c) => c.command === 'org_remove')?.args).toEqual({ slug: 'acme' });
      expect(permissions.me()).toBeNull();
      expect(router.url).toBe('/login');
      expect(el().querySelector('.sidebar')).toBeNull();
    });

    it('of one of two makes the other active, loads its identity and shows /mis-orgs', async () => {
      await start();
      await logIn('SUPERADMIN');
      await render('/dashboard');
      const leaving = app.logout();
      await settle();
      const request = http.expectOne(`${REST}/api/v1/me`);
      expect(request.request.headers.get('Authorization')).toBe('Bearer tok-beta');
      request.flush(identity('WRITE', 'Bea'));
      await leaving;
      await settle();
      expect(store.activeOrgSlug()).toBe('beta');
      expect(permissions.me()?.fullName).toBe('Bea');
      expect(router.url).toBe('/mis-orgs');
      expect(texts('.org-switch')).toEqual(['BL Beta Labs READ · beta']);
    });
  });

  describe('theme toggle', () => {
    it('offers the light mode while dark and the dark mode otherwise, never going back to "system"', async () => {
      vi.stubGlobal('matchMedia', () => ({
        matches: true,
        addEventListener: () => undefined,
        removeEventListener: () => undefined,
      }));
      await start();
      await logIn();
      await render();
      const theme = TestBed.inject(ThemeService);
      theme.setChoice('system');
      fixture.detectChanges();
      const toggle = () => el().querySelectorAll('.topbar__actions button')[0] as HTMLButtonElement;
      expect(toggle().title).toBe('Modo claro');

      toggle().click();
      fixture.detectChanges();
      expect(theme.choice()).toBe('light');
      expect(toggle().title).toBe('Modo oscuro');

      toggle().click();
      fixture.detectChanges();
      expect(theme.choice()).toBe('dark');
    });

    it('the logout button is labelled "Cerrar sesión"', async () => {
      await start();
      await logIn();
      await render();
      const logout = el().querySelectorAll('.topbar__actions button')[1] as HTMLButtonElement;
      expect(logout.title).toBe('Cerrar sesión');
      expect(logout.getAttribute('aria-label')).toBe('Cerrar sesión');
      expect(logout.textContent!.trim()).toBe('');
    });
  });

  describe('update check', () => {
    const manifest =
      (body: string, status = 200) =>
      () =>
        Promise.resolve(new Response(body, { status }));

    it('shows a banner linking to the download when a newer version is published', async () => {
      await start({ manifest: manifest('{"version":"0.5.0"}') });
      await logIn();
      await render();
      expect(fetchMock).toHaveBeenCalledWith(`${WEB}/downloads/latest.json`);
      expect(app.updateAvailable()).toEqual({ version: '0.5.0' });
      const banner = el().querySelector('.update-banner') as HTMLAnchorElement;
      expect(words(banner)).toBe('Nueva versión disponible v0.4.8 → v0.5.0');
      expect(banner.href).toBe(`${WEB}/downloads/`);
      expect(banner.target).toBe('_blank');
      expect(banner.rel).toContain('noopener');
    });

    it.each([
      ['the same version', manifest('{"version":"0.4.8"}')],
      ['an older version', manifest('{"version":"0.4.7"}')],
      ['no version member', manifest('{}')],
      ['an empty version', manifest('{"version":""}')],
      ['a body that is no JSON', manifest('<html>')],
      ['a failing status', manifest('{"version":"9.0.0"}', 503)],
      ['no network', () => Promise.reject(new TypeError('Failed to fetch'))],
    ])('shows no banner for %s', async (_label, answer) => {
      await start({ manifest: answer });
      await logIn();
      await render();
      expect(app.updateAvailable()).toBeNull();
      expect(el().querySelector('.update-banner')).toBeNull();
    });

    it('outside the desktop app keeps "..." as version and checks nothing', async () => {
      await start({ bridge: new FakeBridge(false) });
      const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await logIn();
      await render();
      expect(app.appVersion()).toBe('...');
      expect(errors).toHaveBeenCalledWith('ERROR', expect.any(Error));
      expect(app.updateAvailable()).toBeNull();
      expect(fetchMock).not.toHaveBeenCalled();
      errors.mockRestore();
    });

    it('sends the manifest request without token or loading count', async () => {
      await start({ manifest: manifest('{"version":"1.0.0"}') });
      await logIn();
      await render();
      const [, init] = fetchMock.mock.calls[0] as [string, RequestInit | undefined];
      expect(init?.headers).toBeUndefined();
      http.expectOne(`${REST}/api/v1/orgs`).flush({ orgs: [] });
      await settle();
      expect(TestBed.inject(LoadingService).counter()).toBe(0);
      http.verify();
    });
  });
});
