import { DestroyRef, WritableSignal, effect, inject } from '@angular/core';
import { FormControl } from '@angular/forms';

/**
 * A form control that mirrors a text signal both ways: typing writes the
 * signal, and a value set elsewhere (a prompt filled in, a form emptied)
 * shows in the field. Call it where `inject` works.
 */
export function signalControl(source: WritableSignal<string>): FormControl<string> {
  const control = new FormControl(source(), { nonNullable: true });
  const subscription = control.valueChanges.subscribe((value) => source.set(value));
  inject(DestroyRef).onDestroy(() => subscription.unsubscribe());
  effect(() => {
    const value = source();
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
