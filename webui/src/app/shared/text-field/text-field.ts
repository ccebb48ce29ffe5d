import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  inject,
  model,
  output,
} from '@angular/core';

/**
 * A labelled one-line text field of a form, bound both ways to a string:
 * `<label class="field" [(vnTextField)]="name" (enter)="submit()">Nombre</label>`.
 * It renders into the label it is bound on; the label's content is the field's name.
 */
@Component({
  selector: 'label[vnTextField]',
  changeDetection: ChangeDetectionStrategy.OnPush,
  // Enter is heard on the label: its one control is the input.
  host: { '(keydown.enter)': 'enter.emit()' },
  template: `
    <span class="field__label"><ng-content /></span>
    <input class="input" type="text" autocomplete="off" [value]="value()" (input)="typed($event)" />
  `,
})
export class VnTextField {
  readonly value = model.required<string>({ alias: 'vnTextField' });
  /** Enter pressed in the field. */
  readonly enter = output<void>();

  private readonly label = inject<ElementRef<HTMLLabelElement>>(ElementRef).nativeElement;

  focus(): void {
    this.label.querySelector('input')?.focus();
  }

  protected typed(event: Event): void {
    this.value.set((event.target as HTMLInputElement).value);
  }
}
