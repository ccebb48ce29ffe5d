import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/**
 * A data table in its scrolling frame. The projected `th` cells head it and the projected rows
 * form its body; with `actions`, a last column holds each row's buttons under a heading only
 * screen readers hear.
 */
@Component({
  selector: 'div[vnTable]',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { class: 'table-wrap' },
  template: `
    <table class="data" [attr.aria-rowcount]="rowCount() === null ? null : rowCount()! + 1">
      <thead>
        <tr [attr.aria-rowindex]="rowCount() === null ? null : 1">
          <ng-content select="th" />
          @if (actions()) {
            <th class="col-actions"><span class="visually-hidden">Acciones</span></th>
          }
        </tr>
      </thead>
      <tbody>
        <ng-content />
      </tbody>
    </table>
  `,
})
export class VnTable {
  readonly actions = input<boolean>(false);
  /**
   * The number of body rows when only some of them are drawn (a virtual list): screen readers
   * then hear the whole count, and each drawn row gives its place with `aria-rowindex` (its
   * index + 2, the heading row being 1).
   */
  readonly rowCount = input<number | null>(null);
}
