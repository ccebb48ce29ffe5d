import {
  ChangeDetectionStrategy,
  Component,
  OnInit,
  afterNextRender,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnDialogActions } from '../../shared/dialog-actions/dialog-actions';
import { DialogForm } from '../../shared/dialog-actions/dialog-form';
import { VnModal } from '../../shared/modal/modal';
import { VnTextField } from '../../shared/text-field/text-field';
import { detailOf } from '../admin/refusals';

/** Renames a user; the e-mail cannot change. Reports the saved user, or none when cancelled. */
@Component({
  selector: 'app-edit-user-dialog',
  imports: [VnDialogActions, VnModal, VnTextField],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-modal title="Editar usuario" [subtitle]="user().email" (close)="closed.emit(null)">
      <div body class="col">
        <label class="field">
          <span class="field__label">Email</span>
          <input
            class="input mono"
            type="text"
            readonly
            aria-describedby="edit-user-email-hint"
            [value]="user().email"
          />
          <span id="edit-user-email-hint" class="field__hint"
            >El email es inmutable (REQ-0031).</span
          >
        </label>
        <label class="field" [(vnTextField)]="fullName" (enter)="form.submit()"
          >Nombre completo</label
        >
        @if (form.error(); as message) {
          <div class="field__error" role="alert">{{ message }}</div>
        }
      </div>
      <div footer class="row" [vnDialogActions]="form" (dismiss)="closed.emit(null)"></div>
    </vn-modal>
  `,
})
export class EditUserDialog implements OnInit {
  private readonly api = inject(ApiService);

  readonly user = input.required<AdminUser>();
  readonly closed = output<AdminUser | null>();

  readonly fullName = signal('');
  readonly valid = computed(() => this.fullName().trim() !== '');
  readonly form = new DialogForm({ action: 'Guardar', busy: 'Guardando…' }, this.valid, () =>
    this.save(),
  );
  private readonly nameField = viewChild(VnTextField);

  constructor() {
    afterNextRender(() => this.nameField()?.focus());
  }

  ngOnInit(): void {
    this.fullName.set(this.user().fullName ?? '');
  }

  private save(): void {
    this.form.send(
      this.api.updateUser(this.user().id, this.fullName().trim()),
      (user) => this.closed.emit(user ?? this.user()),
      (error) => detailOf(error) ?? 'No se pudo actualizar',
    );
  }
}
