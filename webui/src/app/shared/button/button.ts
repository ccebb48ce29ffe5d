import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  inject,
  input,
  output,
} from '@angular/core';

import { VnIcon } from '../icon/icon';

export type ButtonKind = 'secondary' | 'primary' | 'ghost' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

const ICON_PX: Record<ButtonSize, number> = { sm: 13, md: 14, lg: 15 };

/**
 * A native button with the shared look. A page's `(click)` handler runs once
 * per click of the enabled button and never for a disabled one: the native
 * click is stopped at the host and re-emitted as the `click` output.
 */
@Component({
  selector: 'vn-button',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'vn-button' },
  template: `
    <button
      [attr.type]="type()"
      [disabled]="disabled()"
      [attr.title]="title() || null"
      [attr.aria-label]="ariaLabel() || title() || null"
      [class]="classes()"
    >
      @if (icon(); as name) {
        <vn-icon [name]="name" [size]="iconPx()" />
      }
      <ng-content />
    </button>
  `,
})
export class VnButton {
  readonly kind = input<ButtonKind>('secondary');
  readonly size = input<ButtonSize>('md');
  readonly icon = input<string | undefined>(undefined);
  readonly type = input<'button' | 'submit' | 'reset'>('button');
  readonly disabled = input<boolean>(false);
  readonly title = input<string>('');
  readonly ariaLabel = input<string>('');
  readonly iconOnly = input<boolean>(false);

  readonly click = output<MouseEvent>();

  protected readonly iconPx = computed(() => ICON_PX[this.size()] ?? ICON_PX.md);
  protected readonly classes = computed(() => {
    const classes = ['btn'];
    if (this.kind() !== 'secondary') classes.push(`btn--${this.kind()}`);
    if (this.size() !== 'md') classes.push(`btn--${this.size()}`);
    if (this.iconOnly()) classes.push('btn--icon');
    return classes.join(' ');
  });

  constructor() {
    const host = inject(ElementRef<HTMLElement>).nativeElement as HTMLElement;
    // Capture runs before any listener the page put on the host element.
    host.addEventListener(
      'click',
      (event: MouseEvent) => {
        event.stopPropagation();
        const button = host.querySelector('button');
        if (!button || button.disabled || !button.contains(event.target as Node)) return;
        this.click.emit(event);
      },
      { capture: true },
    );
  }
}
