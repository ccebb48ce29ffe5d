import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { VnIcon } from '../icon/icon';

/**
 * A dialog over a backdrop. It never removes itself: the page that shows it
 * does so on `close` (backdrop click, the close button, or Escape anywhere).
 */
@Component({
  selector: 'vn-modal',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'close.emit()' },
  template: `
    <div class="modal-backdrop" (click)="close.emit()">
      <div
        class="modal"
        [class.modal--wide]="wide()"
        role="dialog"
        aria-modal="true"
        (click)="$event.stopPropagation()"
      >
        <div class="modal__header">
          <div class="modal__titles">
            <div class="modal__title">{{ title() }}</div>
            @if (subtitle()) {
              <div class="modal__subtitle">{{ subtitle() }}</div>
            }
          </div>
          <button
            type="button"
            class="btn btn--ghost btn--sm btn--icon modal__close"
            aria-label="Cerrar"
            (click)="close.emit()"
          >
            <vn-icon name="x" [size]="16" />
          </button>
        </div>
        <div class="modal__body">
          <ng-content select="[body]" />
          <ng-content />
        </div>
        @if (hasFooter()) {
          <div class="modal__footer"><ng-content select="[footer]" /></div>
        }
      </div>
    </div>
  `,
})
export class VnModal {
  readonly title = input<string>('');
  readonly subtitle = input<string | undefined>(undefined);
  readonly wide = input<boolean>(false);
  readonly hasFooter = input<boolean>(true);

  readonly close = output<void>();
}
