import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

import { VnIcon } from '../icon/icon';

export interface TabItem {
  id: string;
  label: string;
  icon?: string;
  count?: number;
}

/** A tab strip; the active tab changes only when the page passes a new `value`. */
@Component({
  selector: 'vn-tabs',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="tabs" role="tablist">
      @for (tab of tabs(); track tab.id) {
        <button
          type="button"
          role="tab"
          class="tab"
          [class.tab--active]="tab.id === value()"
          [attr.aria-selected]="tab.id === value()"
          (click)="valueChange.emit(tab.id)"
        >
          @if (tab.icon) {
            <vn-icon [name]="tab.icon" [size]="14" />
          }
          <span>{{ tab.label }}</span>
          @if (tab.count !== undefined && tab.count !== null) {
            <span class="tab__count">{{ tab.count }}</span>
          }
        </button>
      }
    </div>
  `,
})
export class VnTabs {
  readonly tabs = input<TabItem[]>([]);
  readonly value = input<string>('');
  readonly valueChange = output<string>();
}
