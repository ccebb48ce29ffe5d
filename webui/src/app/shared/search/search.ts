import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { VnIcon } from '../icon/icon';

/** A search box; every edit reports the whole text. The key hint binds no shortcut. */
@Component({
  selector: 'vn-search',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <label class="search">
      <vn-icon name="search" [size]="14" />
      <input
        type="text"
        class="search__input"
        [value]="value()"
        [attr.placeholder]="placeholder()"
        [attr.aria-label]="placeholder()"
        (input)="valueChange.emit($any($event.target).value)"
      />
      @if (kbd()) {
        <span class="kbd">{{ kbd() }}</span>
      }
    </label>
  `,
})
export class VnSearch {
  readonly value = input<string>('');
  readonly placeholder = input<string>('Buscar…');
  /** A key hint shown at the end of the box; none unless given. */
  readonly kbd = input<string>('');
  readonly valueChange = output<string>();
}
