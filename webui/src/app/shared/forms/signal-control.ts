import { DestroyRef, WritableSignal, effect, inject, untracked } from '@angular/core';
import { FormControl } from '@angular/forms';

/**
 * A form control that mirrors a signal both ways: typing (or ticking) writes
 * the signal, and a value set elsewhere (a prompt filled in, a form emptied)
 * shows in the field. Call it where `inject` works.
 */
export function signalControl<T>(source: WritableSignal<T>): FormControl<T> {
  return linkedControl(source, (value) => source.set(value));
}

/**
 * A form control that shows what `read` answers and hands each edit to
 * `write`: for a value derived elsewhere (a slug that follows a name) or
 * owned by a parent (a component's input, reported through an output).
 */
export function linkedControl<T>(read: () => T, write: (value: T) => void): FormControl<T> {
  const control = new FormControl<T>(untracked(read), { nonNullable: true });
  const subscription = control.valueChanges.subscribe(write);
  inject(DestroyRef).onDestroy(() => subscription.unsubscribe());
  effect(() => {
    const value = read();
    if (control.value !== value) control.setValue(value, { emitEvent: false });
  });
  return control;
}

/**
 * One control per item of a list, made when the template first asks for it and
 * reporting each typed value through `write`.
 */
export class ItemControls<T extends object> {
  private readonly controls = new WeakMap<T, FormControl<string>>();

  constructor(
    private readonly read: (item: T) => string,
    private readonly write: (item: T, value: string) => void,
  ) {}

  for(item: T): FormControl<string> {
    let control = this.controls.get(item);
    if (!control) {
      const made = new FormControl(this.read(item), { nonNullable: true });
      made.valueChanges.subscribe((value) => this.write(item, value));
      this.controls.set(item, made);
      control = made;
    }
    return control;
  }
}
