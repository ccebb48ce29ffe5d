import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  computed,
  inject,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnButton } from '../../shared/button/button';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import { detailOf, statusOf } from '../admin/refusals';
import { isValidEmail } from './user-form';

/**
 * Creates a platform user; reports the new one, or none when cancelled. The
 * address field is a text field: type="email" trims what was typed, and an
 * address with surrounding blanks must read as invalid.
 */
@Component({
  selector: 'app-create-user-dialog',
  imports: [VnButton, VnIcon, VnModal],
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
            [value]="email()"
            (input)="email.set($any($event.target).value)"
            (keydown.enter)="create()"
          />
          <span id="create-user-email-hint" class="field__hint"
            >Será su identificador permanente.</span
          >
        </label>
        <label class="field">
          <span class="field__label">Nombre completo</span>
          <input
            class="input"
            type="text"
            autocomplete="off"
            [value]="fullName()"
            (input)="fullName.set($any($event.target).value)"
            (keydown.enter)="create()"
          />
        </label>
        @if (error(); as message) {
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
      <div footer class="row">
        <vn-button kind="ghost" [disabled]="creating()" (click)="closed.emit(null)"
          >Cancelar</vn-button
        >
        <vn-button kind="primary" [disabled]="!valid() || creating()" (click)="create()">{{
          creating() ? 'Creando…' : 'Crear usuario'
        }}</vn-button>
      </div>
    </vn-modal>
  `,
})
export class CreateUserDialog {
  private readonly api = inject(ApiService);
  private readonly destroyRef = inject(DestroyRef);

  readonly closed = output<AdminUser | null>();

  readonly email = signal('');
  readonly fullName = signal('');
  readonly creating = signal(false);
  readonly error = signal<string | null>(null);
  readonly valid = computed(() => isValidEmail(this.email()) && this.fullName().trim().length >= 2);
  private readonly emailInput = viewChild<ElementRef<HTMLInputElement>>('emailInput');

  constructor() {
    afterNextRender(() => this.emailInput()?.nativeElement.focus());
  }

  create(): void {
    if (!this.valid() || this.creating()) return;
    const email = this.email().trim();
    this.creating.set(true);
    this.error.set(null);
    this.api
      .createUser(email, this.fullName().trim())
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (user) => {
          this.creating.set(false);
          this.closed.emit({ ...user, email: user?.email || email });
        },
        error: (error: unknown) => {
          this.creating.set(false);
          this.error.set(
            statusOf(error) === 409
              ? 'Ya existe un usuario con ese email.'
              : (detailOf(error) ?? 'No se pudo crear el usuario'),
          );
        },
      });
  }
}
