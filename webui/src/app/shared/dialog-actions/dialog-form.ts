import { DestroyRef, Signal, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { Observable } from 'rxjs';

/**
 * A form dialog's one action: `submit` runs it only while the form is ready
 * and nothing is being sent; `busy` holds while its request runs and `error`
 * the refusal's text once it fails. An answer that comes after the dialog is
 * gone is dropped. Made in a field initialiser, since it injects.
 */
export class DialogForm {
  private readonly destroyRef = inject(DestroyRef);

  readonly busy = signal(false);
  readonly error = signal<string | null>(null);

  constructor(
    /** The action button's text, and its text while the request runs. */
    readonly labels: { action: string; busy: string },
    readonly ready: Signal<boolean>,
    private readonly action: () => void,
  ) {}

  submit(): void {
    if (this.ready() && !this.busy()) this.action();
  }

  send<T>(
    request: Observable<T>,
    done: (answer: T) => void,
    refusal: (error: unknown) => string,
  ): void {
    this.busy.set(true);
    this.error.set(null);
    request.pipe(takeUntilDestroyed(this.destroyRef)).subscribe({
      next: (answer) => {
        this.busy.set(false);
        done(answer);
      },
      error: (error: unknown) => {
        this.busy.set(false);
        this.error.set(refusal(error));
      },
    });
  }
}
