import { Directive, ElementRef, afterRenderEffect, inject, input } from '@angular/core';

/**
 * Opens a log at its end, where a failure is reported: each time the bound
 * text changes, the element scrolls to its last line.
 */
@Directive({ selector: '[vnScrollEnd]' })
export class VnScrollEnd {
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;
  /** The text shown; a change scrolls to the end. */
  readonly vnScrollEnd = input<unknown>();

  constructor() {
    afterRenderEffect({
      write: () => {
        this.vnScrollEnd();
        this.host.scrollTop = this.host.scrollHeight;
      },
    });
  }
}
