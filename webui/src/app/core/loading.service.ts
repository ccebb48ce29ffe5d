import { Injectable, computed, signal } from '@angular/core';

/** Counts the REST requests in flight; the shell shows its loading bar while any is. */
@Injectable({ providedIn: 'root' })
export class LoadingService {
  readonly counter = signal(0);
  readonly isLoading = computed(() => this.counter() > 0);

  start(): void {
    this.counter.update((n) => n + 1);
  }

  stop(): void {
    this.counter.update((n) => Math.max(0, n - 1));
  }

  reset(): void {
    this.counter.set(0);
  }
}
