import { RowHeights } from './row-heights';

describe('RowHeights', () => {
  function uniform(count: number, px: number) {
    const heights = new RowHeights(px);
    heights.resize(count);
    return heights;
  }

  it.each([
    // top, height, overscan -> rows drawn and the room kept above and below (5,000 rows of 20 px)
    {
      at: 'the top',
      top: 0,
      height: 400,
      overscan: 0,
      start: 0,
      end: 21,
      before: 0,
      after: 99_580,
    },
    {
      at: 'the middle',
      top: 50_000,
      height: 400,
      overscan: 100,
      start: 2495,
      end: 2526,
      before: 49_900,
      after: 49_480,
    },
    {
      at: 'the end',
      top: 99_600,
      height: 400,
      overscan: 100,
      start: 4975,
      end: 5000,
      before: 99_500,
      after: 0,
    },
    {
      at: 'a list starting lower',
      top: -300,
      height: 400,
      overscan: 0,
      start: 0,
      end: 6,
      before: 0,
      after: 99_880,
    },
    {
      at: 'past a list that shrank',
      top: 250_000,
      height: 400,
      overscan: 0,
      start: 4999,
      end: 5000,
      before: 99_980,
      after: 0,
    },
  ])(
    'draws only the rows near the viewport at $at',
    ({ at: _at, top, height, overscan, ...expected }) => {
      const heights = uniform(5000, 20);
      const window = heights.window(top, height, overscan);
      expect(window).toEqual(expected);
      // The drawn rows and the two spacers always add up to the whole list.
      const drawn = heights.offsetOf(window.end) - heights.offsetOf(window.start);
      expect(window.before + drawn + window.after).toBe(heights.total());
    },
  );

  it('draws at least one row of a list below the viewport, so that it can be measured', () => {
    expect(uniform(10, 20).window(-5000, 400, 100)).toEqual({
      start: 0,
      end: 1,
      before: 0,
      after: 180,
    });
  });

  it('answers an empty window for an empty list', () => {
    expect(uniform(0, 20).window(0, 400, 100)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });

  it('places rows by their measured heights and guesses the rest from the measured mean', () => {
    const heights = uniform(100, 20);
    expect(heights.measure(0, 100)).toBe(true);
    expect(heights.measure(1, 60)).toBe(true);
    // Unmeasured rows now count as 80 px, the mean of what was seen.
    expect(heights.offsetOf(2)).toBe(160);
    expect(heights.offsetOf(3)).toBe(240);
    expect(heights.total()).toBe(160 + 98 * 80);
    // Row 5 starts at 160 + 3 * 80 = 400.
    expect(heights.window(400, 1, 0)).toMatchObject({ start: 5, end: 6, before: 400 });
  });

  it('reports a measurement only when it changes what was assumed', () => {
    const heights = uniform(3, 20);
    expect(heights.measure(0, 20)).toBe(false);
    expect(heights.measure(0, 20.2)).toBe(false);
    expect(heights.measure(0, 36)).toBe(true);
    expect(heights.measure(0, 36)).toBe(false);
    expect(heights.measure(7, 50)).toBe(false);
    expect(heights.measure(1, Number.NaN)).toBe(false);
    expect(heights.measure(1, 0)).toBe(false);
    expect(heights.total()).toBe(36 + 36 + 36);
  });

  it('keeps the heights of the rows that stay when the list grows or shrinks', () => {
    const heights = uniform(3, 20);
    heights.measure(0, 50);
    heights.measure(2, 10);
    heights.resize(2);
    // The cut row no longer counts towards the estimate.
    expect(heights.estimate()).toBe(50);
    heights.resize(4);
    expect([0, 1, 2, 3].map((i) => heights.heightOf(i))).toEqual([50, 50, 50, 50]);
  });

  it('starts over for new content, keeping known heights and the current estimate', () => {
    const heights = uniform(3, 20);
    heights.measure(0, 40);
    heights.reset(4, (i) => (i === 2 ? 100 : undefined));
    expect([0, 1, 2, 3].map((i) => heights.heightOf(i))).toEqual([100, 100, 100, 100]);
    heights.reset(2);
    expect(heights.total()).toBe(200);
  });
});
