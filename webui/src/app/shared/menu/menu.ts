import {
  Directive,
  ElementRef,
  OnDestroy,
  afterNextRender,
  inject,
  input,
  output,
} from '@angular/core';

/**
 * Keyboard and pointer behaviour of a `role="menu"` popup: the first item takes
 * the focus, arrows, Home and End move it, Escape and a click outside the menu
 * and its trigger ask to close. When the menu goes while it holds the focus
 * (Escape, an item chosen), the focus goes back to the trigger.
 */
@Directive({
  selector: '[vnMenu]',
  host: {
    '(keydown)': 'onKey($event)',
    '(document:pointerdown)': 'onPointer($event)',
  },
})
export class VnMenu implements OnDestroy {
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;
  /** The control that opened the menu. */
  readonly vnMenuTrigger = input.required<HTMLElement>();
  readonly dismiss = output<void>();

  constructor() {
    afterNextRender(() => this.items()[0]?.focus());
  }

  private items(): HTMLElement[] {
    return Array.from(this.host.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])'));
  }

  protected onKey(event: KeyboardEvent): void {
    const items = this.items();
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next: number | null = null;
    switch (event.key) {
      case 'ArrowDown':
        next = at < 0 ? 0 : (at + 1) % items.length;
        break;
      case 'ArrowUp':
        next = at <= 0 ? items.length - 1 : at - 1;
        break;
      case 'Home':
        next = 0;
        break;
      case 'End':
        next = items.length - 1;
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        this.dismiss.emit();
        return;
      case 'Tab':
        this.dismiss.emit();
        return;
      default:
        return;
    }
    event.preventDefault();
    items[next]?.focus();
  }

  protected onPointer(event: PointerEvent): void {
    const target = event.target as Node | null;
    if (target && (this.host.contains(target) || this.vnMenuTrigger().contains(target))) return;
    this.dismiss.emit();
  }

  ngOnDestroy(): void {
    const focused = document.activeElement;
    if (focused === null || focused === document.body || this.host.contains(focused)) {
      const trigger = this.vnMenuTrigger();
      if (trigger.isConnected) trigger.focus();
    }
  }
}
