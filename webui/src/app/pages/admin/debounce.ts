import { DestroyRef } from '@angular/core';

/**
 * Runs `apply` once the input has been quiet for `ms`; each call restarts
 * the wait. A wait still running when the page closes is dropped.
 */
export function debounced<T>(destroyRef: DestroyRef, ms: number, apply: (value: T) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  destroyRef.onDestroy(() => clearTimeout(timer));
  return (value: T) => {
    clearTimeout(timer);
    timer = setTimeout(() => apply(value), ms);
  };
}
