import { Injectable, InjectionToken, inject, signal } from '@angular/core';

import { readLocal, writeLocal } from './browser-storage';

/** Local storage entry that overrides the REST origin. */
export const BACKEND_URL_STORAGE = 'vntr_backend_url';

/**
 * The skills platform's web-application origin: it serves the REST interface
 * under /api/ and the downloads (update manifest, executables) under /downloads/.
 */
export const DEFAULT_REST_ORIGIN = new InjectionToken<string>('DEFAULT_REST_ORIGIN', {
  providedIn: 'root',
  factory: () => 'https://vantro.morvel.com',
});

/** The REST origin every platform request goes to. */
@Injectable({ providedIn: 'root' })
export class BackendUrlService {
  private readonly origin = signal<string>(readLocal(BACKEND_URL_STORAGE) || inject(DEFAULT_REST_ORIGIN));

  readonly url = this.origin.asReadonly();

  /** Points every later request at another origin, and keeps the choice for the next start. */
  setUrl(origin: string): void {
    const value = origin.endsWith('/') ? origin.slice(0, -1) : origin;
    writeLocal(BACKEND_URL_STORAGE, value);
    this.origin.set(value);
  }
}
