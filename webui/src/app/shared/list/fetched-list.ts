import { DestroyRef, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { Observable } from 'rxjs';

/**
 * A list the page fetches whole, fetched again on `load()`. A failed fetch keeps the rows shown
 * (the interceptors have said why); an answer after the page closed is dropped. Call in an
 * injection context.
 */
export function fetchedList<T>(fetch: () => Observable<T[] | null | undefined>) {
  const destroyRef = inject(DestroyRef);
  const rows = signal<T[]>([]);
  const loading = signal(false);
  return {
    rows: rows.asReadonly(),
    loading: loading.asReadonly(),
    load(): void {
      loading.set(true);
      fetch()
        .pipe(takeUntilDestroyed(destroyRef))
        .subscribe({
          next: (list) => {
            rows.set(list ?? []);
            loading.set(false);
          },
          error: () => loading.set(false),
        });
    },
  };
}
