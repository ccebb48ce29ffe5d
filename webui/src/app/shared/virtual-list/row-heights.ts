/** The rows to draw for one scroll position, and the room the undrawn rows above and below take. */
export interface RowWindow {
  /** First drawn row (0-based). */
  start: number;
  /** One past the last drawn row. */
  end: number;
  /** Height of the rows before `start`. */
  before: number;
  /** Height of the rows from `end` on. */
  after: number;
}

/**
 * The heights of a list's rows: measured where a row has been drawn, estimated elsewhere. The
 * estimate follows the mean of what was measured, so that a list of rows taller than first
 * guessed does not keep jumping as it scrolls.
 */
export class RowHeights {
  // Typed arrays: a list of thousands is set up and summed without boxing a number per row.
  private heights = new Float64Array(0);
  private offsets = new Float64Array(1);
  private dirty = false;
  private measuredSum = 0;
  private measuredCount = 0;

  constructor(private firstGuessPx: number) {}

  /** The number of rows: new rows start estimated, rows cut off are forgotten. */
  resize(count: number): void {
    const old = this.heights.length;
    if (count === old) return;
    for (let i = count; i < old; i++) this.forget(i);
    const heights = new Float64Array(count);
    heights.set(count < old ? this.heights.subarray(0, count) : this.heights);
    heights.fill(Number.NaN, Math.min(old, count));
    this.heights = heights;
    this.dirty = true;
  }

  /**
   * Starts over with `count` rows holding other content; `known` gives the heights already
   * measured for some of them. The current estimate stays the guess for the others.
   */
  reset(count: number, known?: (index: number) => number | undefined): void {
    this.firstGuessPx = this.estimate();
    this.heights = new Float64Array(count).fill(Number.NaN);
    this.measuredSum = 0;
    this.measuredCount = 0;
    if (!known) {
      this.dirty = true;
      return;
    }
    for (let i = 0; i < count; i++) {
      const px = known(i);
      const usable = px !== undefined && px > 0;
      this.heights[i] = usable ? px : Number.NaN;
      if (usable) {
        this.measuredSum += px;
        this.measuredCount++;
      }
    }
    this.dirty = true;
  }

  get count(): number {
    return this.heights.length;
  }

  /** Records a drawn row's height; answers whether it differs from what was assumed. */
  measure(index: number, px: number): boolean {
    // A row that is not laid out (a hidden list) says nothing of its height.
    if (index < 0 || index >= this.heights.length || !(px > 0)) return false;
    const old = this.heights[index];
    if (!Number.isNaN(old) && Math.abs(old - px) < 0.5) return false;
    const assumed = this.heightOf(index);
    this.forget(index);
    this.heights[index] = px;
    this.measuredSum += px;
    this.measuredCount++;
    this.dirty = true;
    return Math.abs(assumed - px) >= 0.5;
  }

  /** The estimate for a row never drawn. */
  estimate(): number {
    return this.measuredCount > 0 ? this.measuredSum / this.measuredCount : this.firstGuessPx;
  }

  heightOf(index: number): number {
    const px = this.heights[index];
    return Number.isNaN(px) ? this.estimate() : px;
  }

  /** Distance from the list's top to row `index`'s top (`count` gives the whole height). */
  offsetOf(index: number): number {
    this.refresh();
    return this.offsets[Math.max(0, Math.min(index, this.heights.length))];
  }

  total(): number {
    return this.offsetOf(this.heights.length);
  }

  /**
   * The rows that meet the band from `top` to `top + height` (list coordinates; `top` may be
   * negative when the list starts below the viewport's top) widened by `overscanPx` each way.
   */
  window(top: number, height: number, overscanPx: number): RowWindow {
    const count = this.heights.length;
    const total = this.total();
    if (count === 0) return { start: 0, end: 0, before: 0, after: 0 };
    const from = Math.max(0, top - overscanPx);
    const to = Math.max(from, top + Math.max(0, height) + overscanPx);
    let start = Math.min(this.rowAt(from), count - 1);
    let end = Math.min(count, this.rowAt(to) + 1);
    if (to <= 0) end = Math.max(end, start + 1);
    if (from >= total) {
      // Scrolled past a list that shrank: keep its last rows drawn.
      start = Math.max(0, count - 1);
      end = count;
    }
    return {
      start,
      end,
      before: this.offsets[start],
      after: total - this.offsets[end],
    };
  }

  /** The row whose span holds `px`, by binary search over the offsets. */
  private rowAt(px: number): number {
    this.refresh();
    let low = 0;
    let high = this.heights.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.offsets[mid] <= px) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  private forget(index: number): void {
    const old = this.heights[index];
    if (old === undefined || Number.isNaN(old)) return;
    this.measuredSum -= old;
    this.measuredCount--;
  }

  private refresh(): void {
    if (!this.dirty) return;
    const count = this.heights.length;
    const estimate = this.estimate();
    const offsets = this.offsets.length === count + 1 ? this.offsets : new Float64Array(count + 1);
    offsets[0] = 0;
    for (let i = 0; i < count; i++) {
      const px = this.heights[i];
      offsets[i + 1] = offsets[i] + (Number.isNaN(px) ? estimate : px);
    }
    this.offsets = offsets;
    this.dirty = false;
  }
}
