import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { VnButton } from '../button/button';
import { DialogForm } from './dialog-form';

/**
 * A form dialog's footer buttons: "Cancelar", and the form's action, held
 * while it runs and until the form is ready. It renders into the footer
 * element it is bound on (`[vnDialogActions]="form"`), adding no element.
 */
@Component({
  selector: 'div[vnDialogActions]',
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-button kind="ghost" [disabled]="form().busy()" (click)="dismiss.emit()">Cancelar</vn-button>
    <vn-button
      kind="primary"
      [disabled]="!form().ready() || form().busy()"
      (click)="form().submit()"
      >{{ form().busy() ? form().labels.busy : form().labels.action }}</vn-button
    >
  `,
})
export class VnDialogActions {
  readonly form = input.required<DialogForm>({ alias: 'vnDialogActions' });

  readonly dismiss = output<void>();
}
