import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  afterNextRender,
  computed,
  inject,
  output,
  signal,
  viewChild,
} from '@angular/core';

import { ReactiveFormsModule } from '@angular/forms';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnDialogActions } from '../../shared/dialog-actions/dialog-actions';
import { signalControl } from '../../shared/forms/signal-control';
import { DialogForm } from '../../shared/dialog-actions/dialog-form';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import { VnTextField } from '../../shared/text-field/text-field';
import { detailOf, statusOf } from '../admin/refusals';
import { isValidEmail } from './user-form';

/**
 * Creates a platform user; reports the new one, or none when cancelled. The
 * address field is a text field: type="email" trims what was typed, and an
 * address with surrounding blanks must read as invalid.
 */
@Component({
  selector: 'app-create-user-dialog',
  imports: [ReactiveFormsModule, VnDialogActions, VnIcon, VnModal, VnTextField],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-modal
      title="Crear usuario"
      subtitle="El email es inmutable tras crear (REQ-0031)."
      (close)="closed.emit(null)"
    >
      <div body class="col">
        <label class="field">
          <span class="field__label">Email corporativo</span>
          <input
            #emailInput
            class="input"
            type="text"
            inputmode="email"
            autocomplete="off"
            spellcheck="false"
            aria-describedby="create-user-email-hint"
            [formControl]="emailControl"
            (keydown.enter)="form.submit()"
          />
          <span id="create-user-email-hint" class="field__hint"
            >Será su identificador permanente.</span
          >
        </label>
        <label class="field" [(vnTextField)]="fullName" (enter)="form.submit()"
          >Nombre completo</label
        >
        @if (form.error(); as message) {
          <div class="field__error" role="alert">{{ message }}</div>
        }
        <div class="token-warn row">
          <vn-icon name="warn" [size]="14" />
          <span
            >El usuario aparecerá en la lista pero no podrá acceder hasta que un admin le emita un
            token Bearer desde una organización.</span
          >
        </div>
      </div>
      <div footer class="row" [vnDialogActions]="form" (dismiss)="closed.emit(null)"></div>
    </vn-modal>
  `,
})
export class CreateUserDialog {
  private readonly api = inject(ApiService);

  readonly closed = output<AdminUser | null>();

  readonly email = signal('');
  protected readonly emailControl = signalControl(this.email);
  readonly fullName = signal('');
  readonly valid = computed(() => isValidEmail(this.email()) && this.fullName().trim().length >= 2);
  readonly form = new DialogForm({ action: 'Crear usuario', busy: 'Creando…' }, this.valid, () =>
    this.create(),
  );
  private readonly emailInput = viewChild<ElementRef<HTMLInputElement>>('emailInput');

  constructor() {
    afterNextRender(() => this.emailInput()?.nativeElement.focus());
  }

  private create(): void {
    const email = this.email().trim();
    this.form.send(
      this.api.createUser(email, this.fullName().trim()),
      (user) => this.closed.emit({ ...user, email: user?.email || email }),
      (error) =>
        statusOf(error) === 409
          ? 'Ya existe un usuario con ese email.'
          : (detailOf(error) ?? 'No se pudo crear el usuario'),
    );
  }
}
