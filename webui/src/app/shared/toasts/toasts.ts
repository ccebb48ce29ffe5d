import { ChangeDetectionStrategy, Component, inject } from '@angular/core';

import { ToastKind, ToastService } from '../../core/toast.service';
import { VnIcon } from '../icon/icon';

/** The stack of transient messages, newest at the bottom; a click dismisses one. */
@Component({
  selector: 'vn-toasts',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="toasts" aria-live="polite">
      @for (toast of toasts.list(); track toast.id) {
        <div
          [class]="'toast toast--' + toast.kind"
          role="status"
          (click)="toasts.dismiss(toast.id)"
        >
          <vn-icon [name]="icons[toast.kind]" [size]="14" />
          <span class="toast__message">{{ toast.message }}</span>
          <button
            type="button"
            class="toast__close"
            aria-label="Cerrar"
            (click)="$event.stopPropagation(); toasts.dismiss(toast.id)"
          >
            <vn-icon name="x" [size]="12" />
          </button>
        </div>
      }
    </div>
  `,
})
export class VnToasts {
  protected readonly toasts = inject(ToastService);
  protected readonly icons: Record<ToastKind, string> = {
    success: 'check',
    danger: 'warn',
    info: 'info',
  };
}
