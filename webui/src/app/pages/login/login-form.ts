import { Injectable, InjectionToken, signal } from '@angular/core';

/** How the platform's tokens begin; the token field shows it as its placeholder. */
export const TOKEN_PREFIX = new InjectionToken<string>('TOKEN_PREFIX', {
  providedIn: 'root',
  factory: () => 'vntr_',
});

/**
 * The login form's state. It outlives one page instance because the shell
 * swaps its outlet when the active token comes or goes in the middle of an
 * attempt; the new instance must still show how the attempt ended. Held in
 * memory only.
 */
@Injectable({ providedIn: 'root' })
export class LoginForm {
  readonly token = signal('');
  readonly show = signal(false);
  readonly loading = signal(false);
  readonly error = signal<string | null>(null);
  /** The navigation that last showed the page; a new page instance for the same one is a layout swap. */
  private visit: number | null = null;

  /**
   * A fresh visit starts clean. An instance made while an attempt runs, or
   * for the same visit (the shell swapped its layout when the active token
   * came or went), keeps the typed token and the error.
   */
  resetUnlessBusy(visit: number | null = null): void {
    const sameVisit = visit !== null && visit === this.visit;
    this.visit = visit;
    if (this.loading() || sameVisit) return;
    this.token.set('');
    this.show.set(false);
    this.error.set(null);
  }
}
