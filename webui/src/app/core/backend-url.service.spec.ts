import { TestBed } from '@angular/core/testing';

import { BACKEND_URL_STORAGE, BackendUrlService, DEFAULT_REST_ORIGIN } from './backend-url.service';

describe('BackendUrlService', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => localStorage.clear());

  function service() {
    TestBed.configureTestingModule({
      providers: [{ provide: DEFAULT_REST_ORIGIN, useValue: 'https://platform.test' }],
    });
    return TestBed.inject(BackendUrlService);
  }

  it.each([
    ['nothing stored', null, 'https://platform.test'],
    ['an empty text', '', 'https://platform.test'],
    ['an origin', 'http://127.0.0.1:9000', 'http://127.0.0.1:9000'],
    [
      'an origin with a trailing slash, unchanged',
      'http://127.0.0.1:9000/',
      'http://127.0.0.1:9000/',
    ],
  ])('with %s uses %s', (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(BACKEND_URL_STORAGE, stored);
    expect(service().url()).toBe(expected);
  });

  it('setUrl drops one trailing slash, stores and uses the result', () => {
    const backend = service();
    backend.setUrl('http://localhost:8080/');
    expect(backend.url()).toBe('http://localhost:8080');
    expect(localStorage.getItem(BACKEND_URL_STORAGE)).toBe('http://localhost:8080');
  });
});
