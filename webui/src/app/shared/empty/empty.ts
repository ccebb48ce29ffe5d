import { ChangeDetectionStrategy, Component, input } from '@angular/core';

import { VnIcon } from '../icon/icon';

/** An empty state: icon tile, title, optional message, then the projected actions. */
@Component({
  selector: 'vn-empty',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="empty">
      <div class="empty__icon"><vn-icon [name]="icon()" [size]="20" /></div>
      <h3 class="empty__title">{{ title() }}</h3>
      @if (message()) {
        <p class="empty__message">{{ message() }}</p>
      }
      <div class="empty__actions"><ng-content /></div>
    </div>
  `,
})
export class VnEmpty {
  readonly icon = input<string>('inbox');
  readonly title = input<string>('');
  readonly message = input<string | undefined>(undefined);
}
