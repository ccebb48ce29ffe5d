import {
  ChangeDetectorRef,
  DestroyRef,
  Directive,
  ElementRef,
  NgZone,
  Signal,
  afterRenderEffect,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
} from '@angular/core';

import { RowHeights, RowWindow } from './row-heights';

/** One drawn row: the item and its place in the whole list. */
export interface DrawnRow<T> {
  item: T;
  index: number;
}

export interface VirtualRowsOptions {
  /** A first guess of a row's height, until rows have been measured. */
  rowPx: number;
  /** How far beyond the viewport rows are drawn, above and below. */
  overscanPx?: number;
}

/** Attribute each drawn row element carries with its index, so that it can be measured. */
export const ROW_INDEX_ATTR = 'data-row-index';

const DEFAULT_OVERSCAN_PX = 600;
/** The viewport assumed before the list has found its scrolling frame. */
const FIRST_VIEWPORT_PX = 1200;

/**
 * A long list drawn only where it is seen. The page draws `rows()` between two spacers of
 * `window().before` and `window().after` pixels, marks each row element with `ROW_INDEX_ATTR`,
 * and puts `vnVirtualList` on the element that holds them; the directive follows the scrolling
 * frame and measures what was drawn. Rows keep their measured heights by identity, so a filter
 * that keeps a row does not forget its height.
 */
export class VirtualRows<T> {
  private readonly heights: RowHeights;
  private readonly known = new WeakMap<object, number>();
  /** Whether any row was ever measured: until then a new list has no heights to look up. */
  private anyKnown = false;
  private readonly overscanPx: number;
  private readonly version = signal(0);
  /** The viewport in list coordinates: its top (negative while the list starts lower) and height. */
  readonly viewport = signal({ top: 0, height: FIRST_VIEWPORT_PX });

  /** The whole list, in order. */
  readonly items: Signal<readonly T[]>;
  readonly window: Signal<RowWindow>;
  readonly rows: Signal<DrawnRow<T>[]>;
  /** How many rows the whole list has. */
  readonly count: Signal<number>;

  constructor(items: () => readonly T[], options: VirtualRowsOptions) {
    this.heights = new RowHeights(options.rowPx);
    this.overscanPx = options.overscanPx ?? DEFAULT_OVERSCAN_PX;
    let last: readonly T[] | null = null;
    this.items = computed(() => {
      const list = items();
      if (list !== last) {
        last = list;
        this.heights.reset(
          list.length,
          this.anyKnown ? (i) => this.knownHeight(list[i]) : undefined,
        );
      }
      return list;
    });
    this.count = computed(() => this.items().length);
    this.window = computed(
      () => {
        this.items();
        this.version();
        const { top, height } = this.viewport();
        return this.heights.window(top, height, this.overscanPx);
      },
      {
        equal: (a, b) =>
          a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after,
      },
    );
    this.rows = computed(() => {
      const list = this.items();
      const { start, end } = this.window();
      const drawn: DrawnRow<T>[] = [];
      for (let index = start; index < end; index++) drawn.push({ item: list[index], index });
      return drawn;
    });
  }

  /** Distance from the list's top to row `index`'s top, as currently known. */
  offsetOf(index: number): number {
    untracked(this.items);
    return this.heights.offsetOf(index);
  }

  /** Records the heights of drawn rows; the window is worked out again when one differs. */
  measure(sizes: ReadonlyArray<readonly [index: number, px: number]>): void {
    const list = untracked(this.items);
    let changed = false;
    for (const [index, px] of sizes) {
      const item = list[index];
      if (px > 0 && item !== null && typeof item === 'object') {
        this.known.set(item, px);
        this.anyKnown = true;
      }
      if (this.heights.measure(index, px)) changed = true;
    }
    if (changed) this.version.update((v) => v + 1);
  }

  private knownHeight(item: T): number | undefined {
    return item !== null && typeof item === 'object' ? this.known.get(item) : undefined;
  }
}

/** Creates the state of a virtual list over `items`. */
export function virtualRows<T>(items: () => readonly T[], options: VirtualRowsOptions) {
  return new VirtualRows<T>(items, options);
}

/** The nearest ancestor that scrolls vertically, or null when the document itself does. */
export function scrollingFrame(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function atEnd(frame: HTMLElement | null): boolean {
  const element = frame ?? document.scrollingElement;
  if (!element) return false;
  return element.scrollTop + element.clientHeight >= element.scrollHeight - 2;
}

function scrollToEnd(frame: HTMLElement | null): void {
  const element = frame ?? document.scrollingElement;
  if (element) element.scrollTop = element.scrollHeight;
}

/**
 * Follows the scrolling frame around a virtual list and measures its drawn rows (see
 * `VirtualRows`). Put it on the element that holds the row elements.
 */
@Directive({ selector: '[vnVirtualList]' })
export class VnVirtualList {
  readonly vnVirtualList = input.required<VirtualRows<unknown>>();
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef).nativeElement;
  private readonly zone = inject(NgZone);
  private readonly changes = inject(ChangeDetectorRef);
  private destroyed = false;
  /**
   * The list's length when the user scrolled to the very end of the frame, else null. Rows
   * measured taller than guessed make the list longer; the view then stays at the end.
   */
  private pinnedCount: number | null = null;

  constructor() {
    inject(DestroyRef).onDestroy(() => (this.destroyed = true));
    effect((onCleanup) => {
      const rows = this.vnVirtualList();
      const frame = scrollingFrame(this.host);
      const target: HTMLElement | Window = frame ?? window;
      const follow = () => this.follow(rows, frame);
      const scrolled = () => {
        this.pinnedCount = atEnd(frame) ? untracked(rows.count) : null;
        this.follow(rows, frame);
      };
      // Tab scrolls the next row into view at once; the rows after it are drawn before the next
      // key, rather than at the next frame, so that holding Tab never runs past the drawn rows.
      const focused = () => {
        if (!this.follow(rows, frame)) return;
        queueMicrotask(() => {
          if (!this.destroyed) this.changes.detectChanges();
        });
      };
      this.zone.runOutsideAngular(() => {
        target.addEventListener('scroll', scrolled, { passive: true });
        window.addEventListener('resize', follow, { passive: true });
        this.host.addEventListener('focusin', focused);
      });
      follow();
      onCleanup(() => {
        target.removeEventListener('scroll', scrolled);
        window.removeEventListener('resize', follow);
        this.host.removeEventListener('focusin', focused);
      });
    });

    afterRenderEffect({
      read: () => {
        const rows = this.vnVirtualList();
        rows.rows();
        const sizes: Array<[number, number]> = [];
        for (const element of this.drawnRows()) {
          const index = Number(element.getAttribute(ROW_INDEX_ATTR));
          if (Number.isInteger(index)) sizes.push([index, element.getBoundingClientRect().height]);
        }
        untracked(() => {
          rows.measure(sizes);
          const frame = scrollingFrame(this.host);
          if (this.pinnedCount === rows.count() && !atEnd(frame)) scrollToEnd(frame);
          this.follow(rows, frame);
        });
      },
    });
  }

  private drawnRows(): HTMLElement[] {
    return Array.from(this.host.querySelectorAll<HTMLElement>(`[${ROW_INDEX_ATTR}]`));
  }

  /**
   * Works out where the viewport stands over the list, from the first drawn row's position;
   * answers whether that moved.
   */
  private follow(rows: VirtualRows<unknown>, frame: HTMLElement | null): boolean {
    const frameTop = frame ? frame.getBoundingClientRect().top : 0;
    const height = frame ? frame.clientHeight : window.innerHeight;
    const first = this.host.querySelector<HTMLElement>(`[${ROW_INDEX_ATTR}]`);
    let listTop: number;
    if (first) {
      const index = Number(first.getAttribute(ROW_INDEX_ATTR));
      listTop = first.getBoundingClientRect().top - rows.offsetOf(index);
    } else {
      listTop = this.host.getBoundingClientRect().top;
    }
    const top = Math.round(frameTop - listTop);
    const current = untracked(rows.viewport);
    if (current.top === top && current.height === height) return false;
    rows.viewport.set({ top, height });
    return true;
  }
}
