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

import { AdminOrg } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { VnButton } from '../../shared/button/button';
import { VnModal } from '../../shared/modal/modal';
import { detailOf, statusOf } from '../admin/refusals';
import { isValidSlug, slugFromName } from './org-slug';

/** Creates an organisation; reports the new one, or none when cancelled. */
@Component({
  selector: 'app-create-org-dialog',
  imports: [VnButton, VnModal],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <vn-modal
      title="Crear organización"
      subtitle="REQ-0028 · El slug es inmutable tras crear; elige con cuidado."
      (close)="closed.emit(null)"
    >
      <div body class="col">
        <label class="field">
          <span class="field__label">Nombre</span>
          <input
            #nameInput
            class="input"
            type="text"
            autocomplete="off"
            [value]="name()"
            (input)="setName($any($event.target).value)"
            (keydown.enter)="create()"
          />
        </label>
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
              [value]="slug()"
              (input)="setSlug($any($event.target).value)"
              (keydown.enter)="create()"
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
        @if (error(); as message) {
          <div class="field__error" role="alert">{{ message }}</div>
        }
      </div>
      <div footer class="row">
        <vn-button kind="ghost" [disabled]="creating()" (click)="closed.emit(null)"
          >Cancelar</vn-button
        >
        <vn-button kind="primary" [disabled]="!valid() || creating()" (click)="create()">{{
          creating() ? 'Creando…' : 'Crear organización'
        }}</vn-button>
      </div>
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
  private readonly destroyRef = inject(DestroyRef);

  readonly closed = output<AdminOrg | null>();

  readonly name = signal('');
  readonly slug = signal('');
  readonly creating = signal(false);
  readonly error = signal<string | null>(null);
  private slugTyped = false;

  readonly valid = computed(() => this.name().trim() !== '' && isValidSlug(this.slug()));
  protected readonly slugError = computed(() => this.slug() !== '' && !this.valid());
  private readonly nameInput = viewChild<ElementRef<HTMLInputElement>>('nameInput');

  constructor() {
    afterNextRender(() => this.nameInput()?.nativeElement.focus());
  }

  setName(name: string): void {
    this.name.set(name);
    if (!this.slugTyped) this.slug.set(slugFromName(name));
  }

  setSlug(slug: string): void {
    this.slugTyped = true;
    this.slug.set(slug);
  }

  create(): void {
    if (!this.valid() || this.creating()) return;
    const slug = this.slug();
    this.creating.set(true);
    this.error.set(null);
    this.api
      .createOrg(slug, this.name())
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (org) => {
          this.creating.set(false);
          this.closed.emit({ ...org, slug: org?.slug || slug });
        },
        error: (error: unknown) => {
          this.creating.set(false);
          const status = statusOf(error);
          if (status === 409) this.error.set('Ya existe una organización con ese slug.');
          else if (status === 400) this.error.set(detailOf(error) ?? 'Datos inválidos');
          else this.error.set('No se pudo crear la organización.');
        },
      });
  }
}
