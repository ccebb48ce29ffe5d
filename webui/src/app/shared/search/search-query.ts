import { DestroyRef, inject, signal } from '@angular/core';

/**
 * A search box's state: the text as typed, and the search it applies once typing has been quiet
 * for `quietMs` (then `applied` runs, e.g. to go back to the first page). A wait still running
 * when the page closes is dropped. Call in an injection context.
 */
export function searchQuery(quietMs: number, applied: () => void = () => undefined) {
  const text = signal('');
  const search = signal('');
  let timer: ReturnType<typeof setTimeout> | undefined;
  inject(DestroyRef).onDestroy(() => clearTimeout(timer));
  return {
    text: text.asReadonly(),
    search: search.asReadonly(),
    type(value: string): void {
      text.set(value);
      clearTimeout(timer);
      timer = setTimeout(() => {
        search.set(value);
        applied();
      }, quietMs);
    },
  };
}
