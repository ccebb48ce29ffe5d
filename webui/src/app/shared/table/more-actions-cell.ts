import { ChangeDetectionStrategy, Component } from '@angular/core';

import { VnButton } from '../button/button';

/** A row's actions cell holding only the "more actions" button, which opens no menu yet. */
@Component({
  selector: 'td[vnMoreActions]',
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'col-actions' },
  template: `
    <vn-button kind="ghost" size="sm" icon="more" [iconOnly]="true" ariaLabel="Más acciones" />
  `,
})
export class VnMoreActionsCell {}
