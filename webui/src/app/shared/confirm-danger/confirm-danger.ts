import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  afterNextRender,
  computed,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';

import { ReactiveFormsModule } from '@angular/forms';

import { VnButton } from '../button/button';
import { signalControl } from '../forms/signal-control';
import { VnModal } from '../modal/modal';

/** A destructive action that the user confirms by typing the target's exact name. */
@Component({
  selector: 'vn-confirm-danger',
  imports: [ReactiveFormsModule, VnModal, VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-modal [title]="title()" (close)="cancel.emit()">
      <div body>
        <div class="confirm-type">
          <strong>Esta acción es destructiva e irreversible.</strong>
          <div>{{ description() }}</div>
        </div>
        <label class="field">
          <span class="field__label"
            >Escribe <code class="mono">{{ target() }}</code> para confirmar</span
          >
          <input
            #typed
            class="input mono"
            type="text"
            autofocus
            autocomplete="off"
            spellcheck="false"
            [attr.placeholder]="target()"
            [formControl]="textControl"
            (keydown.enter)="confirmIfTyped()"
          />
        </label>
      </div>
      <div footer class="row">
        <vn-button kind="ghost" (click)="cancel.emit()">Cancelar</vn-button>
        <vn-button kind="danger" [disabled]="!matches()" (click)="confirm.emit()">{{
          actionLabel()
        }}</vn-button>
      </div>
    </vn-modal>
  `,
})
export class VnConfirmDanger {
  readonly title = input<string>('');
  readonly target = input<string>('');
  readonly description = input<string>('');
  readonly actionLabel = input<string>('Confirmar');

  readonly confirm = output<void>();
  readonly cancel = output<void>();

  protected readonly text = signal('');
  protected readonly textControl = signalControl(this.text);
  protected readonly matches = computed(() => this.text() === this.target());
  private readonly typed = viewChild<ElementRef<HTMLInputElement>>('typed');

  protected confirmIfTyped(): void {
    if (this.matches()) this.confirm.emit();
  }

  constructor() {
    // autofocus acts only on page load; a dialog shown later takes the focus here.
    afterNextRender(() => this.typed()?.nativeElement.focus());
  }
}
