import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { ROW_INDEX_ATTR, VnVirtualList, virtualRows } from './virtual-rows';

interface Item {
  id: number;
}

const items = (count: number): Item[] => Array.from({ length: count }, (_, id) => ({ id }));

describe('virtualRows', () => {
  it('hands out the rows of the window with their places in the whole list', () => {
    const list = signal(items(1000));
    const rows = virtualRows(list, { rowPx: 50, overscanPx: 0 });
    rows.viewport.set({ top: 10_000, height: 200 });
    expect(rows.rows().map((row) => row.index)).toEqual([200, 201, 202, 203, 204]);
    expect(rows.rows().map((row) => row.item.id)).toEqual([200, 201, 202, 203, 204]);
    expect(rows.window()).toMatchObject({ before: 10_000, after: 50 * 795 });
    expect(rows.count()).toBe(1000);
  });

  it('follows a filter: the window is taken over the filtered rows', () => {
    const all = items(1000);
    const query = signal('');
    const rows = virtualRows(() => (query() === '' ? all : all.filter((i) => i.id % 100 === 7)), {
      rowPx: 50,
      overscanPx: 0,
    });
    rows.viewport.set({ top: 10_000, height: 200 });
    expect(rows.rows()[0].item.id).toBe(200);
    query.set('7');
    // Ten rows of 50 px end above the viewport's top: the last one stays drawn.
    expect(rows.rows().map((row) => row.item.id)).toEqual([907]);
    rows.viewport.set({ top: 0, height: 200 });
    expect(rows.rows().map((row) => row.item.id)).toEqual([7, 107, 207, 307, 407]);
  });

  it('keeps a measured row height across a filter that keeps the row', () => {
    const all = items(10);
    const odd = signal(false);
    const rows = virtualRows(() => (odd() ? all.filter((i) => i.id % 2 === 1) : all), {
      rowPx: 20,
      overscanPx: 0,
    });
    rows.rows();
    rows.measure([
      [1, 300],
      [2, 20],
    ]);
    odd.set(true);
    expect(rows.offsetOf(1)).toBe(300);
    // The estimate is the mean of the heights still known: 300.
    expect(rows.offsetOf(5)).toBe(1500);
  });

  it('moves the window when a measurement shows rows taller than guessed', () => {
    const rows = virtualRows(signal(items(100)), { rowPx: 20, overscanPx: 0 });
    rows.viewport.set({ top: 0, height: 100 });
    expect(rows.window().end).toBe(6);
    rows.measure(rows.rows().map((row) => [row.index, 50] as const));
    expect(rows.window().end).toBe(3);
    expect(rows.window().after).toBe(97 * 50);
  });
});

@Component({
  imports: [VnVirtualList],
  template: `
    <div class="frame" style="overflow-y: auto; height: 300px">
      <ul [vnVirtualList]="rows">
        @if (rows.window().before > 0) {
          <li class="spacer" [style.height.px]="rows.window().before"></li>
        }
        @for (row of rows.rows(); track row.item.id) {
          <li [attr.data-row-index]="row.index">{{ row.item.id }}</li>
        }
      </ul>
    </div>
  `,
})
class Host {
  readonly rows = virtualRows(signal(items(500)), { rowPx: 30, overscanPx: 0 });
}

describe('VnVirtualList', () => {
  it('measures the drawn rows and reads the viewport from the scrolling frame', async () => {
    // The test DOM has no layout: rows say they are 40 px and lie where their offsets put them.
    const fixture = TestBed.createComponent(Host);
    const host = fixture.componentInstance;
    const element = fixture.nativeElement as HTMLElement;
    const frame = () => element.querySelector<HTMLElement>('.frame')!;
    const rect = (top: number, height: number) => ({ top, height }) as DOMRect;
    let scrolled = 0;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      if (this.classList.contains('frame')) return rect(100, 300);
      const index = this.getAttribute(ROW_INDEX_ATTR);
      if (index !== null) return rect(100 + host.rows.offsetOf(Number(index)) - scrolled, 40);
      return rect(100 - scrolled, 0);
    });
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('frame') ? 300 : 0;
      },
    });
    try {
      await fixture.whenStable();
      expect(host.rows.viewport()).toEqual({ top: 0, height: 300 });
      // Measured at 40 px, eight rows fill 300 px.
      expect(element.querySelectorAll(`[${ROW_INDEX_ATTR}]`).length).toBe(8);

      scrolled = 4000;
      frame().dispatchEvent(new Event('scroll'));
      await fixture.whenStable();
      const drawn = Array.from(element.querySelectorAll(`[${ROW_INDEX_ATTR}]`)).map((li) =>
        Number(li.textContent),
      );
      expect(drawn[0]).toBe(100);
      expect(drawn.at(-1)).toBe(107);
      expect(element.querySelector<HTMLElement>('.spacer')!.style.height).toBe('4000px');
    } finally {
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
      vi.restoreAllMocks();
    }
  });
});
