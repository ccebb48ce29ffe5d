import { Component } from '@angular/core';
import {
  HttpClient,
  HttpErrorResponse,
  provideHttpClient,
  withInterceptors,
} from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';

import { ToastService } from '../toast.service';
import { errorInterceptor } from './error.interceptor';
import { REQUEST_TIMEOUT_MS, timeoutInterceptor } from './timeout.interceptor';

@Component({ template: '' })
class Blank {}

describe('timeoutInterceptor', () => {
  afterEach(() => vi.useRealTimers());

  it('ends a request with no answer as a connection failure once the time is up', () => {
    vi.useFakeTimers();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [
        provideRouter([{ path: '**', component: Blank }]),
        provideHttpClient(withInterceptors([errorInterceptor, timeoutInterceptor])),
        provideHttpClientTesting(),
      ],
    });
    const http = TestBed.inject(HttpClient);
    const backend = TestBed.inject(HttpTestingController);
    let failure: unknown = null;
    let answered: unknown = null;
    http.get('http://rest.test/api/v1/me').subscribe({ error: (e) => (failure = e) });
    http.get('http://rest.test/api/v1/orgs').subscribe((body) => (answered = body));

    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS - 1);
    expect(failure).toBeNull();
    backend.expectOne('http://rest.test/api/v1/orgs').flush({ ok: true });
    vi.advanceTimersByTime(1);

    expect(failure).toBeInstanceOf(HttpErrorResponse);
    expect((failure as HttpErrorResponse).status).toBe(0);
    expect(answered).toEqual({ ok: true });
    expect(backend.match('http://rest.test/api/v1/me')[0].cancelled).toBe(true);
    expect(
      TestBed.inject(ToastService)
        .list()
        .map((t) => t.message),
    ).toEqual(['No se pudo conectar con el servidor. Comprueba tu red.']);
    logged.mockRestore();
  });
});
