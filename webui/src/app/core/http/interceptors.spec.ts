import { Component } from '@angular/core';
import { HttpClient, provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { firstValueFrom } from 'rxjs';

import { BACKEND_URL_STORAGE } from '../backend-url.service';
import { LoadingService } from '../loading.service';
import { OrgStore } from '../org-store';
import { org } from '../../testing/orgs';
import { ToastService } from '../toast.service';
import { authInterceptor } from './auth.interceptor';
import { SESSION_TOKEN_STORAGE, errorInterceptor } from './error.interceptor';
import { loadingInterceptor } from './loading.interceptor';

@Component({ template: '' })
class Blank {}

const REST = 'http://rest.test:8080';

describe('HTTP interceptors', () => {
  let http: HttpClient;
  let backend: HttpTestingController;
  let toasts: ToastService;
  let router: Router;
  let consoleError: ReturnType<typeof vi.spyOn>;

  /** The REST origin comes from local storage, as a user's stored choice does. */
  async function configure(storedOrigin: string) {
    localStorage.setItem(BACKEND_URL_STORAGE, storedOrigin);
    TestBed.configureTestingModule({
      providers: [
        provideRouter([{ path: '**', component: Blank }]),
        provideHttpClient(
          withInterceptors([loadingInterceptor, errorInterceptor, authInterceptor]),
        ),
        provideHttpClientTesting(),
      ],
    });
    http = TestBed.inject(HttpClient);
    backend = TestBed.inject(HttpTestingController);
    toasts = TestBed.inject(ToastService);
    router = TestBed.inject(Router);
    await router.navigateByUrl('/issues');
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  }

  beforeEach(() => configure(REST));

  afterEach(() => {
    backend.verify();
    consoleError.mockRestore();
    sessionStorage.clear();
    localStorage.clear();
  });

  function messages() {
    return toasts.list().map((toast) => `${toast.kind}: ${toast.message}`);
  }

  /** Sends GET /api/v1/x, fails it with `status`, and answers what reached the caller. */
  async function failWith(status: number) {
    const result = firstValueFrom(http.get('/api/v1/x')).catch((error: unknown) => error);
    backend.expectOne(`${REST}/api/v1/x`).flush('boom', { status, statusText: 'x' });
    return result;
  }

  describe('errorInterceptor', () => {
    it.each([
      [
        0,
        ['danger: No se pudo conectar con el servidor. Comprueba tu red.'],
        '[HTTP] network/timeout error',
      ],
      [403, ['danger: Sin permisos suficientes para esta operación.'], null],
      [410, ['danger: El recurso fue archivado.'], null],
      [
        500,
        ['danger: Error de servidor, vuelve a intentarlo en unos segundos.'],
        '[HTTP] server error',
      ],
      [
        503,
        ['danger: Error de servidor, vuelve a intentarlo en unos segundos.'],
        '[HTTP] server error',
      ],
      [404, [], null],
      [409, [], null],
      [400, [], null],
    ])('status %s shows %j and passes the error on unchanged', async (status, shown, logged) => {
      const error = await failWith(status);
      expect(error).toMatchObject({ status });
      expect(messages()).toEqual(shown);
      if (logged) expect(consoleError).toHaveBeenCalledWith(logged, error);
      else expect(consoleError).not.toHaveBeenCalled();
      expect(router.url).toBe('/issues');
    });

    it('a network failure (status 0) shows the connection message', async () => {
      const result = firstValueFrom(http.get('/api/v1/x')).catch((error: unknown) => error);
      backend.expectOne(`${REST}/api/v1/x`).error(new ProgressEvent('error'));
      expect(await result).toMatchObject({ status: 0 });
      expect(messages()).toEqual([
        'danger: No se pudo conectar con el servidor. Comprueba tu red.',
      ]);
    });

    it('401 forgets the session token, warns and goes to the login page; stored organisations stay', async () => {
      sessionStorage.setItem(SESSION_TOKEN_STORAGE, 'old');
      const store = TestBed.inject(OrgStore);
      await store.addOrUpdate(org('acme'), 'tok');

      const error = await failWith(401);
      await TestBed.inject(Router).navigated;
      await new Promise((resolve) => setTimeout(resolve));

      expect(error).toMatchObject({ status: 401 });
      expect(sessionStorage.getItem(SESSION_TOKEN_STORAGE)).toBeNull();
      expect(messages()).toEqual(['danger: Tu sesión ha caducado. Vuelve a iniciar sesión.']);
      expect(router.url).toBe('/login');
      expect(store.activeToken()).toBe('tok');
    });

    it('401 on the login page leaves the wrong token to the form: no session toast, no navigation', async () => {
      await router.navigateByUrl('/login?next=x');
      const navigate = vi.spyOn(router, 'navigateByUrl');
      await failWith(401);
      expect(messages()).toEqual([]);
      expect(navigate).not.toHaveBeenCalled();
    });
  });

  describe('authInterceptor', () => {
    it('puts the REST origin before /api/ and /downloads/ and adds the bearer token', async () => {
      await TestBed.inject(OrgStore).addOrUpdate(org('acme'), 'tok-1');
      http.get('/api/v1/me').subscribe();
      http.get('/downloads/latest.json').subscribe();
      for (const url of [`${REST}/api/v1/me`, `${REST}/downloads/latest.json`]) {
        const request = backend.expectOne(url);
        expect(request.request.headers.get('Authorization')).toBe('Bearer tok-1');
        request.flush({});
      }
    });

    it('reads the token as the request leaves, replacing an earlier Authorization', async () => {
      const store = TestBed.inject(OrgStore);
      await store.addOrUpdate(org('acme'), 'first');
      const call = http.get('/api/v1/me', { headers: { Authorization: 'Basic abc' } });
      await store.addOrUpdate(org('acme'), 'second');
      call.subscribe();
      const request = backend.expectOne(`${REST}/api/v1/me`);
      expect(request.request.headers.get('Authorization')).toBe('Bearer second');
      request.flush({});
    });

    it('without an active token sends no Authorization', () => {
      http.get('/api/v1/me').subscribe();
      const request = backend.expectOne(`${REST}/api/v1/me`);
      expect(request.request.headers.has('Authorization')).toBe(false);
      request.flush({});
    });

    it('keeps the stored origin as it is, trailing slash included', async () => {
      backend.verify();
      TestBed.resetTestingModule();
      await configure(`${REST}/`);
      await TestBed.inject(OrgStore).addOrUpdate(org('acme'), 'tok');
      http.get('/api/v1/me').subscribe();
      const request = backend.expectOne(`${REST}//api/v1/me`);
      expect(request.request.headers.get('Authorization')).toBe('Bearer tok');
      request.flush({});
    });

    it.each([
      ['another host', 'https://elsewhere.test/api/v1/me'],
      ['another port of the same host', 'http://rest.test:9999/api/v1/me'],
      ['a relative address of the page itself', 'assets/data.json'],
    ])('never sends the token to %s', async (_label, url) => {
      await TestBed.inject(OrgStore).addOrUpdate(org('acme'), 'tok');
      http.get(url).subscribe();
      const request = backend.expectOne(url);
      expect(request.request.headers.has('Authorization')).toBe(false);
      request.flush({});
    });
  });

  describe('loadingInterceptor', () => {
    it('counts requests in flight until each ends, however it ends', async () => {
      const loading = TestBed.inject(LoadingService);
      http.get('/api/v1/a').subscribe();
      http.get('/api/v1/b').subscribe({ error: () => undefined });
      const cancelled = http.get('/api/v1/c').subscribe();
      expect(loading.counter()).toBe(3);

      backend.expectOne(`${REST}/api/v1/a`).flush({});
      expect(loading.counter()).toBe(2);
      backend.expectOne(`${REST}/api/v1/b`).flush('x', { status: 500, statusText: 'x' });
      expect(loading.counter()).toBe(1);
      expect(loading.isLoading()).toBe(true);
      cancelled.unsubscribe();
      backend.expectOne(`${REST}/api/v1/c`);
      expect(loading.counter()).toBe(0);
      expect(loading.isLoading()).toBe(false);
    });

    it('never counts below zero', () => {
      const loading = TestBed.inject(LoadingService);
      loading.stop();
      expect(loading.counter()).toBe(0);
      loading.start();
      loading.start();
      loading.reset();
      expect(loading.isLoading()).toBe(false);
    });
  });
});
