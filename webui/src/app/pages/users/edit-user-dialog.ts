import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  OnInit,
  afterNextRender,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnButton } from '../../shared/button/button';
import { VnModal } from '../../shared/modal/modal';
import { detailOf } from '../admin/refusals';

/** Renames a user; the e-mail cannot change. Reports the saved user, or none when cancelled. */
@Component({
  selector: 'app-edit-user-dialog',
  imports: [VnButton, VnModal],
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
        <label class="field">
          <span class="field__label">Nombre completo</span>
          <input
            #nameInput
            class="input"
            type="text"
            autocomplete="off"
            [value]="fullName()"
            (input)="fullName.set($any($event.target).value)"
            (keydown.enter)="save()"
          />
        </label>
        @if (error(); as message) {
          <div class="field__error" role="alert">{{ message }}</div>
        }
      </div>
      <div footer class="row">
        <vn-button kind="ghost" [disabled]="saving()" (click)="closed.emit(null)"
          >Cancelar</vn-button
        >
        <vn-button kind="primary" [disabled]="!valid() || saving()" (click)="save()">{{
          saving() ? 'Guardando…' : 'Guardar'
        }}</vn-button>
      </div>
    </vn-modal>
  `,
})
export class EditUserDialog implements OnInit {
  private readonly api = inject(ApiService);
  private readonly destroyRef = inject(DestroyRef);

  readonly user = input.required<AdminUser>();
  readonly closed = output<AdminUser | null>();

  readonly fullName = signal('');
  readonly saving = signal(false);
  readonly error = signal<string | null>(null);
  readonly valid = computed(() => this.fullName().trim() !== '');
  private readonly nameInput = viewChild<ElementRef<HTMLInputElement>>('nameInput');

  constructor() {
    afterNextRender(() => this.nameInput()?.nativeElement.focus());
  }

  ngOnInit(): void {
    this.fullName.set(this.user().fullName ?? '');
  }

  save(): void {
    if (!this.valid() || this.saving()) return;
    this.saving.set(true);
    this.error.set(null);
    this.api
      .updateUser(this.user().id, this.fullName().trim())
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (user) => {
          this.saving.set(false);
          this.closed.emit(user ?? this.user());
        },
        error: (error: unknown) => {
          this.saving.set(false);
          this.error.set(detailOf(error) ?? 'No se pudo actualizar');
        },
      });
  }
}
