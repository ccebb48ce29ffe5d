import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';

import { VnIcon } from '../icon/icon';

let nextId = 0;

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/**
 * A dialog over a backdrop. It never removes itself: the page that shows it
 * does so on `close` (backdrop click, the close button, or Escape anywhere).
 * While shown it holds the keyboard focus: it takes it when it opens (a field
 * marked `autofocus` first, else the first control of the body, else of the
 * footer), keeps Tab and Shift+Tab inside, and gives it back to where it was
 * when the page removes it.
 */
@Component({
  selector: 'vn-modal',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'close.emit()' },
  template: `
    <div class="modal-backdrop" (click)="close.emit()">
      <div
        #dialog
        class="modal"
        [class.modal--wide]="wide()"
        role="dialog"
        aria-modal="true"
        tabindex="-1"
        [attr.aria-labelledby]="titleId"
        (click)="$event.stopPropagation()"
        (keydown.tab)="keepFocusInside($event, false)"
        (keydown.shift.tab)="keepFocusInside($event, true)"
      >
        <div class="modal__header">
          <div class="modal__titles">
            <div class="modal__title" [id]="titleId">{{ title() }}</div>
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

  protected readonly titleId = `vn-modal-title-${++nextId}`;
  private readonly dialog = viewChild.required<ElementRef<HTMLElement>>('dialog');

  constructor() {
    const opener = document.activeElement as HTMLElement | null;
    afterNextRender(() => this.takeFocus());
    inject(DestroyRef).onDestroy(() => {
      // Back to the control that opened the dialog, unless focus already moved elsewhere on purpose.
      const active = document.activeElement;
      const focusLeftWithUs = !active || active === document.body || !active.isConnected;
      if (opener && opener !== document.body && opener.isConnected && focusLeftWithUs)
        opener.focus();
    });
  }

  private takeFocus(): void {
    const dialog = this.dialog().nativeElement;
    // A component inside may have placed the focus itself already.
    if (dialog.contains(document.activeElement)) return;
    const target =
      dialog.querySelector<HTMLElement>('[autofocus]') ??
      focusables(dialog.querySelector('.modal__body'))[0] ??
      focusables(dialog.querySelector('.modal__footer'))[0] ??
      dialog;
    target.focus();
  }

  protected keepFocusInside(event: Event, backwards: boolean): void {
    const dialog = this.dialog().nativeElement;
    const items = focusables(dialog);
    if (items.length === 0) {
      event.preventDefault();
      dialog.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (backwards && (active === first || active === dialog)) {
      event.preventDefault();
      last.focus();
    } else if (!backwards && active === last) {
      event.preventDefault();
      first.focus();
    }
  }
}

function focusables(root: Element | null): HTMLElement[] {
  if (!root) return [];
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.closest('[inert]') && element.getAttribute('aria-hidden') !== 'true',
  );
}
