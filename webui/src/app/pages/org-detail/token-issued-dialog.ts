import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  Injector,
  afterNextRender,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { FormControl, ReactiveFormsModule } from '@angular/forms';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { ClipboardService } from '../../core/clipboard.service';
import { VnButton } from '../../shared/button/button';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import { VnScopeBadge } from '../../shared/scope-badge/scope-badge';
import { signalControl } from '../../shared/forms/signal-control';
import { detailOf } from '../admin/refusals';

export type TokenScope = 'READ' | 'WRITE' | 'ADMIN';

const SCOPE_HINTS: Record<TokenScope, string> = {
  ADMIN: 'Gestión total de la org (excepto SUPERADMIN).',
  WRITE: 'Crear propuestas y commits sobre el árbol opaco.',
  READ: 'Solo lectura: árbol, blobs y archive.',
};

export const COPIED_MS = 1800;

/**
 * Issues an organisation token and shows it once. The token text lives only
 * here: it is never logged or stored, it is dropped when the dialog goes, and
 * once shown the dialog stays until the user says it was saved.
 * Reports whether a token was issued.
 */
@Component({
  selector: 'app-token-issued-dialog',
  imports: [ReactiveFormsModule, VnButton, VnIcon, VnModal, VnScopeBadge],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './token-issued-dialog.html',
  styles: `
    .scope-chips {
      display: grid;
      grid-template-columns: repeat(3, 1fr);
      gap: 6px;
    }
    .scope-chips .chip {
      justify-content: center;
    }
    .reveal {
      position: relative;
    }
    .reveal .token-reveal {
      padding-right: 92px;
      min-height: 40px;
    }
    .reveal__copy {
      position: absolute;
      top: 4px;
      right: 4px;
    }
    .facts {
      display: grid;
      grid-template-columns: 1fr 1fr;
      gap: var(--gap-md);
    }
    .fact {
      display: flex;
      flex-direction: column;
      gap: 4px;
      padding: 10px 12px;
      border: 1px solid var(--border-default);
      border-radius: var(--r-md);
    }
    .ack {
      display: flex;
      align-items: center;
      gap: 8px;
      margin-right: auto;
      font-size: var(--t-13);
    }
    .dialog-footer {
      display: flex;
      align-items: center;
      justify-content: flex-end;
      gap: var(--gap-sm);
      width: 100%;
    }
  `,
})
export class TokenIssuedDialog {
  private readonly api = inject(ApiService);
  private readonly destroyRef = inject(DestroyRef);
  private readonly injector = inject(Injector);
  private readonly clipboard = inject(ClipboardService);

  readonly slug = input.required<string>();
  readonly users = input<readonly AdminUser[]>([]);
  readonly closed = output<boolean>();

  protected readonly scopes: readonly TokenScope[] = ['READ', 'WRITE', 'ADMIN'];
  readonly stage = signal<'form' | 'issued'>('form');
  readonly submitting = signal(false);
  readonly error = signal<string | null>(null);
  readonly userIdField = new FormControl('', { nonNullable: true });
  readonly expiryField = new FormControl('', { nonNullable: true });
  readonly userId = toSignal(this.userIdField.valueChanges, { initialValue: '' });
  readonly scope = signal<TokenScope>('READ');
  readonly expiry = toSignal(this.expiryField.valueChanges, { initialValue: '' });
  readonly token = signal('');
  readonly copied = signal(false);
  readonly acknowledged = signal(false);
  protected readonly acknowledgedControl = signalControl(this.acknowledged);

  protected readonly scopeHint = computed(() => SCOPE_HINTS[this.scope()]);
  private copiedTimer?: ReturnType<typeof setTimeout>;
  private readonly userSelect = viewChild<ElementRef<HTMLSelectElement>>('userSelect');
  private readonly copyButton = viewChild('copyButton', { read: ElementRef<HTMLElement> });

  constructor() {
    afterNextRender(() => this.userSelect()?.nativeElement.focus());
    this.destroyRef.onDestroy(() => {
      clearTimeout(this.copiedTimer);
      this.token.set('');
    });
  }

  issue(): void {
    const userId = this.userId();
    if (!userId || this.submitting()) return;
    this.submitting.set(true);
    this.error.set(null);
    const expiry = this.expiry().trim();
    this.api
      .issueToken(this.slug(), userId, this.scope(), expiry === '' ? null : expiry)
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (answer) => {
          this.token.set(answer?.token ?? '');
          this.stage.set('issued');
          this.submitting.set(false);
          // The button that had the focus is gone; the copy button takes it.
          afterNextRender(() => this.copyButton()?.nativeElement.querySelector('button')?.focus(), {
            injector: this.injector,
          });
        },
        error: (error: unknown) => {
          this.submitting.set(false);
          this.error.set(detailOf(error) ?? 'No se pudo emitir el token');
        },
      });
  }

  async copy(): Promise<void> {
    if (!(await this.clipboard.copy(this.token()))) return;
    this.copied.set(true);
    clearTimeout(this.copiedTimer);
    this.copiedTimer = setTimeout(() => this.copied.set(false), COPIED_MS);
  }

  /** The modal's own close: free before issuing, only after the acknowledgement once issued. */
  onModalClose(): void {
    if (this.stage() === 'form') this.closed.emit(false);
    else if (this.acknowledged()) this.finish();
  }

  finish(): void {
    if (!this.acknowledged()) return;
    this.token.set('');
    this.closed.emit(true);
  }
}
