import { Injectable, computed, signal } from '@angular/core';

/** Counts the REST requests in flight; the shell shows its loading bar while any is. */
@Injectable({ providedIn: 'root' })
export class LoadingService {
  private readonly inFlight = signal(0);
  readonly counter = this.inFlight.asReadonly();
  readonly isLoading = computed(() => this.counter() > 0);

  start(): void {
    this.inFlight.update((n) => n + 1);
  }

  stop(): void {
    this.inFlight.update((n) => Math.max(0, n - 1));
  }

  reset(): void {
    this.inFlight.set(0);
  }
}
