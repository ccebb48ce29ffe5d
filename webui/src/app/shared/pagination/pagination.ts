import { ChangeDetectionStrategy, Component, computed, input, model } from '@angular/core';

import { VnIcon } from '../icon/icon';

/** Which rows a page shows: 1-based `from`, inclusive `to`, and the page count (at least 1). */
export function pageWindow(page: number, pageSize: number, total: number) {
  const pages = Math.max(1, Math.ceil(total / pageSize));
  const from = total === 0 ? 0 : (page - 1) * pageSize + 1;
  const to = Math.min(total, page * pageSize);
  return { pages, from, to };
}

/** The rows on a page (1-based) of `pageSize` rows. */
export function pageRows<T>(rows: readonly T[], page: number, pageSize: number): T[] {
  const start = (page - 1) * pageSize;
  return rows.slice(start, start + pageSize);
}

@Component({
  selector: 'vn-pagination',
  imports: [VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="pagination">
      <span class="pagination__summary"
        >Mostrando <b>{{ view().from }}–{{ view().to }}</b> de <b>{{ total() }}</b></span
      >
      <nav class="pagination__nav" aria-label="Páginas">
        <button
          type="button"
          class="btn btn--ghost btn--sm"
          aria-label="Primera página"
          [disabled]="page() <= 1"
          (click)="go(1)"
        >
          «
        </button>
        <button
          type="button"
          class="btn btn--ghost btn--sm btn--icon"
          aria-label="Página anterior"
          [disabled]="page() <= 1"
          (click)="go(page() - 1)"
        >
          <vn-icon name="chevL" [size]="13" />
        </button>
        <span class="pagination__page tabular">
          <input
            #pageField
            class="input pagination__field tabular"
            type="number"
            inputmode="numeric"
            min="1"
            [max]="view().pages"
            aria-label="Página"
            [value]="page()"
            (change)="go(pageField.valueAsNumber); pageField.value = '' + page()"
          />
          / {{ view().pages }}
        </span>
        <button
          type="button"
          class="btn btn--ghost btn--sm btn--icon"
          aria-label="Página siguiente"
          [disabled]="page() >= view().pages"
          (click)="go(page() + 1)"
        >
          <vn-icon name="chevR" [size]="13" />
        </button>
        <button
          type="button"
          class="btn btn--ghost btn--sm"
          aria-label="Última página"
          [disabled]="page() >= view().pages"
          (click)="go(view().pages)"
        >
          »
        </button>
      </nav>
    </div>
  `,
})
export class VnPagination {
  /** Two-way: an arrow moves to the next or previous page and reports it. */
  readonly page = model<number>(1);
  readonly pageSize = input<number>(20);
  readonly total = input<number>(0);

  protected readonly view = computed(() => pageWindow(this.page(), this.pageSize(), this.total()));

  /** Moves to `target`, kept within the pages; a number that is not one leaves the page as it is. */
  go(target: number): void {
    if (!Number.isFinite(target)) return;
    this.page.set(Math.min(this.view().pages, Math.max(1, Math.trunc(target))));
  }
}
