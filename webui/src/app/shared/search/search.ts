import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { ReactiveFormsModule } from '@angular/forms';

import { linkedControl } from '../forms/signal-control';
import { VnIcon } from '../icon/icon';

/** A search box; every edit reports the whole text. The key hint binds no shortcut. */
@Component({
  selector: 'vn-search',
  imports: [ReactiveFormsModule, VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <label class="search">
      <vn-icon name="search" [size]="14" />
      <input
        type="text"
        class="search__input"
        [formControl]="control"
        [attr.placeholder]="placeholder()"
        [attr.aria-label]="placeholder()"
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

  protected readonly control = linkedControl(this.value, (text) => this.valueChange.emit(text));
}
