import {
  ChangeDetectionStrategy,
  Component,
  afterNextRender,
  computed,
  inject,
  output,
  signal,
  viewChild,
} from '@angular/core';

import { ReactiveFormsModule } from '@angular/forms';

import { AdminOrg } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnDialogActions } from '../../shared/dialog-actions/dialog-actions';
import { linkedControl } from '../../shared/forms/signal-control';
import { DialogForm } from '../../shared/dialog-actions/dialog-form';
import { VnModal } from '../../shared/modal/modal';
import { VnTextField } from '../../shared/text-field/text-field';
import { detailOf, statusOf } from '../admin/refusals';
import { isValidSlug, slugFromName } from './org-slug';

/** Creates an organisation; reports the new one, or none when cancelled. */
@Component({
  selector: 'app-create-org-dialog',
  imports: [ReactiveFormsModule, VnDialogActions, VnModal, VnTextField],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-modal
      title="Crear organización"
      subtitle="REQ-0028 · El slug es inmutable tras crear; elige con cuidado."
      (close)="closed.emit(null)"
    >
      <div body class="col">
        <label class="field" [(vnTextField)]="name" (enter)="form.submit()">Nombre</label>
        <label class="field">
          <span class="field__label">Slug</span>
          <span class="slug-box">
            <span class="slug-box__prefix mono" aria-hidden="true">/orgs/</span>
            <input
              class="input mono slug-box__input"
              type="text"
              autocomplete="off"
              spellcheck="false"
              aria-describedby="create-org-slug-help"
              [attr.aria-invalid]="slugError() || null"
              [formControl]="slugControl"
              (keydown.enter)="form.submit()"
            />
          </span>
          @if (slugError()) {
            <span id="create-org-slug-help" class="field__error"
              >Debe ser kebab-case · 3–50 caracteres · empieza por letra, sin guiones al inicio o
              final.</span
            >
          } @else {
            <span id="create-org-slug-help" class="field__hint"
              >Solo minúsculas, números y guiones. Inmutable tras crear.</span
            >
          }
        </label>
        @if (form.error(); as message) {
          <div class="field__error" role="alert">{{ message }}</div>
        }
      </div>
      <div footer class="row" [vnDialogActions]="form" (dismiss)="closed.emit(null)"></div>
    </vn-modal>
  `,
  styles: `
    .slug-box {
      position: relative;
      display: block;
    }
    .slug-box__prefix {
      position: absolute;
      left: 10px;
      top: 50%;
      transform: translateY(-50%);
      color: var(--text-tertiary);
      pointer-events: none;
    }
    .slug-box__input {
      width: 100%;
      padding-left: 58px;
    }
  `,
})
export class CreateOrgDialog {
  private readonly api = inject(ApiService);

  readonly closed = output<AdminOrg | null>();

  readonly name = signal('');
  /** The slug follows the name until one is typed. */
  private readonly typedSlug = signal<string | null>(null);
  readonly slug = computed(() => this.typedSlug() ?? slugFromName(this.name()));
  protected readonly slugControl = linkedControl(this.slug, (slug) => this.setSlug(slug));

  readonly valid = computed(() => this.name().trim() !== '' && isValidSlug(this.slug()));
  readonly form = new DialogForm(
    { action: 'Crear organización', busy: 'Creando…' },
    this.valid,
    () => this.create(),
  );
  protected readonly slugError = computed(() => this.slug() !== '' && !this.valid());
  private readonly nameField = viewChild(VnTextField);

  constructor() {
    afterNextRender(() => this.nameField()?.focus());
  }

  setSlug(slug: string): void {
    this.typedSlug.set(slug);
  }

  private create(): void {
    const slug = this.slug();
    this.form.send(
      this.api.createOrg(slug, this.name()),
      (org) => this.closed.emit({ ...org, slug: org?.slug || slug }),
      (error) => {
        const status = statusOf(error);
        if (status === 409) return 'Ya existe una organización con ese slug.';
        if (status === 400) return detailOf(error) ?? 'Datos inválidos';
        return 'No se pudo crear la organización.';
      },
    );
  }
}
