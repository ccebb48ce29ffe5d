import { Component } from '@angular/core';
import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';

import { FakeBridge } from '../testing/fake-bridge';
import { org } from '../testing/orgs';
import { BACKEND_URL_STORAGE } from './backend-url.service';
import { authInterceptor } from './http/auth.interceptor';
import { errorInterceptor } from './http/error.interceptor';
import { PermissionsService } from './permissions.service';
import { startInterface } from './startup';
import { THEME_STORAGE } from './theme.service';
import { ToastService } from './toast.service';

const REST = 'http://rest.test';

@Component({ template: '' })
class Blank {}

describe('startInterface', () => {
  function setUp(bridge: FakeBridge) {
    localStorage.setItem(BACKEND_URL_STORAGE, REST);
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideRouter([{ path: '**', component: Blank }]),
        provideHttpClient(withInterceptors([errorInterceptor, authInterceptor])),
        provideHttpClientTesting(),
      ],
    });
    return TestBed.inject(HttpTestingController);
  }

  const run = () => TestBed.runInInjectionContext(() => startInterface());

  /** acme stored and active, with its token. */
  const loggedIn = () =>
    new FakeBridge()
      .answer('org_list', [org('acme')])
      .answer('org_get_active', 'acme')
      .answer('org_get_token', 'tok');

  it('with an active token asks the platform who it belongs to', async () => {
    const http = setUp(loggedIn());
    const started = run();
    await new Promise((resolve) => setTimeout(resolve));
    const request = http.expectOne(`${REST}/api/v1/me`);
    expect(request.request.headers.get('Authorization')).toBe('Bearer tok');
    request.flush({ fullName: 'Ana', email: 'a@x', token: { scope: 'ADMIN' }, orgs: [] });
    await started;
    expect(TestBed.inject(PermissionsService).isAdminOrAbove()).toBe(true);
  });

  it('applies the stored theme before the first screen', async () => {
    localStorage.setItem(THEME_STORAGE, 'dark');
    setUp(new FakeBridge().answer('org_list', []).answer('org_get_active', null));
    await run();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    localStorage.clear();
    document.documentElement.removeAttribute('data-theme');
  });

  it('without a token asks nothing of the platform', async () => {
    const http = setUp(
      new FakeBridge()
        .answer('org_list', [org('acme')])
        .answer('org_get_active', 'acme')
        .fail('org_get_token', 'keyring read failed: x'),
    );
    await run();
    http.expectNone(`${REST}/api/v1/me`);
    expect(TestBed.inject(PermissionsService).me()).toBeNull();
  });

  it('a 401 for the identity stores none and sends the user to the login page', async () => {
    const http = setUp(loggedIn());
    const started = run();
    await new Promise((resolve) => setTimeout(resolve));
    http.expectOne(`${REST}/api/v1/me`).flush('', { status: 401, statusText: 'Unauthorized' });
    await started;
    await new Promise((resolve) => setTimeout(resolve));
    expect(TestBed.inject(PermissionsService).me()).toBeNull();
    expect(TestBed.inject(Router).url).toBe('/login');
    expect(
      TestBed.inject(ToastService)
        .list()
        .map((t) => t.message),
    ).toEqual(['Tu sesión ha caducado. Vuelve a iniciar sesión.']);
  });

  it('a damaged organisations file starts logged out and says why', async () => {
    setUp(
      new FakeBridge()
        .fail('org_list', 'parse orgs.json: EOF while parsing')
        .answer('org_get_active', null),
    );
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(run()).resolves.toBeUndefined();
    errors.mockRestore();
    expect(
      TestBed.inject(ToastService)
        .list()
        .map((t) => t.message),
    ).toEqual([
      'No se pudieron leer las organizaciones guardadas: parse orgs.json: EOF while parsing',
    ]);
  });

  it('shows the first screen without waiting for the identity, and fills it in when it comes', async () => {
    const http = setUp(loggedIn());
    await run();
    expect(TestBed.inject(PermissionsService).me()).toBeNull();
    http
      .expectOne(`${REST}/api/v1/me`)
      .flush({ fullName: 'Ana', email: 'a@x', token: { scope: 'ADMIN' }, orgs: [] });
    await new Promise((resolve) => setTimeout(resolve));
    expect(TestBed.inject(PermissionsService).me()?.fullName).toBe('Ana');
  });

  it('takes the platform origin chosen at start before asking anything of the platform', async () => {
    const http = setUp(loggedIn().answer('get_platform_url', 'http://chosen.test:9000'));
    await run();
    http.expectOne('http://chosen.test:9000/api/v1/me');
    expect(localStorage.getItem(BACKEND_URL_STORAGE)).toBe('http://chosen.test:9000');

    TestBed.resetTestingModule();
    const kept = setUp(loggedIn().answer('get_platform_url', null));
    await run();
    kept.expectOne(`${REST}/api/v1/me`);
  });
});
