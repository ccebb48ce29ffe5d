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
  const answered = signal(false);
  const failed = signal(false);
  return {
    rows: rows.asReadonly(),
    loading: loading.asReadonly(),
    /** False until the first answer: until then an empty list means nothing yet, not no results. */
    answered: answered.asReadonly(),
    /** The last fetch failed. */
    failed: failed.asReadonly(),
    load(): void {
      loading.set(true);
      fetch()
        .pipe(takeUntilDestroyed(destroyRef))
        .subscribe({
          next: (list) => {
            rows.set(list ?? []);
            answered.set(true);
            failed.set(false);
            loading.set(false);
          },
          error: () => {
            failed.set(true);
            loading.set(false);
          },
        });
    },
  };
}
