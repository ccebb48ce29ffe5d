import { MAX_LINE_CHARS, rowMetrics, terminalText, wrapRows } from './terminal-text';

describe('terminalText', () => {
  it.each([
    ['colour codes', '\u001b[1;31merror\u001b[0m: x', 'error: x'],
    ['cursor and erase codes', '\u001b[2K\u001b[1Gdone', 'done'],
    ['a title escape', '\u001b]0;title\u0007text', 'text'],
    ['a bare carriage return overwrites', '10%\r50%\r100%', '100%'],
    ['a trailing CRLF return', 'line\r', 'line'],
    ['a backspace and a bell', 'a\bb\u0007', 'ab'],
    ['tabs stay', 'a\tb', 'a\tb'],
    ['plain text', '<b>kept</b>', '<b>kept</b>'],
  ])('removes %s', (_, raw, shown) => {
    expect(terminalText(raw)).toBe(shown);
  });

  it('counts what was left out of a line before it arrived', () => {
    expect(terminalText('abc', 10)).toBe('abc… (10 caracteres más)');
    const shown = terminalText('y'.repeat(MAX_LINE_CHARS + 5), 10);
    expect(shown.slice(MAX_LINE_CHARS)).toBe('… (15 caracteres más)');
  });

  it('cuts a huge line and says how much was left out', () => {
    const huge = 'y'.repeat(40 * 1024 * 1024);
    const shown = terminalText(huge);
    expect(shown.startsWith('y'.repeat(MAX_LINE_CHARS))).toBe(true);
    expect(shown.slice(MAX_LINE_CHARS)).toBe(`… (${huge.length - MAX_LINE_CHARS} caracteres más)`);
  });
});

describe('wrapRows', () => {
  const texts = (line: string, columns: number, wide?: number) =>
    wrapRows([{ line, stream: 'stdout' }], { columns, wide }).map((row) => row.text);

  it.each([
    ['a line that fits is one row', 'uno dos', 7, undefined, ['uno dos']],
    ['words move whole to the next row', 'uno dos tres', 7, undefined, ['uno dos', 'tres']],
    ['a word wider than a row is broken', 'abcdefghij', 4, undefined, ['abcd', 'efgh', 'ij']],
    ['a long word after a short one', 'ab cdefghij', 4, undefined, ['ab ', 'cdef', 'ghij']],
    ['blanks at a break hang past the row', 'abc      def', 5, undefined, ['abc  ', 'def']],
    ['blanks only stay one row', '          ', 4, undefined, ['    ']],
    ['leading blanks are kept', '  abc', 10, undefined, ['  abc']],
    ['a tab reaches the next stop', 'a\tb', 10, undefined, ['a\tb']],
    ['a word after a tab wraps by the tab’s width', 'a\tbcd', 10, undefined, ['a\t', 'bcd']],
    ['wide characters take two columns', '中文字符', 5, undefined, ['中文', '字符']],
    ['or as wide as the font draws them', '中文字符', 5, 1.6, ['中文字', '符']],
    ['a character outside the BMP is never split', '😀😀😀', 3, undefined, ['😀', '😀', '😀']],
    ['combining marks take no column', 'e\u0301e\u0301e\u0301', 3, undefined, ['e\u0301e\u0301e\u0301']],
    ['a fractional width holds its whole characters', 'abcdefghij', 9.99, undefined, ['abcdefghi', 'j']],
    ['an empty line is one empty row', '', 5, undefined, ['']],
  ] as const)('%s', (_, line, columns, wide, rows) => {
    expect(texts(line, columns, wide)).toEqual(rows);
  });

  it('keeps every visible character, in order, and each row within the width', () => {
    const line = Array.from({ length: 400 }, (_, i) => 'w'.repeat((i * 7) % 23) + ' ').join('');
    const rows = texts(line, 37);
    expect(rows.join('').replace(/ /g, '')).toBe(line.replace(/ /g, ''));
    expect(rows.every((row) => row.length <= 37)).toBe(true);
    // Only a word longer than a row ends a row without a blank after it.
    for (let i = 0; i + 1 < rows.length; i++)
      if (!rows[i].endsWith(' ')) expect(rows[i].length + rows[i + 1].indexOf(' ')).toBeGreaterThan(37);
  });

  it('wraps plain ASCII as it wraps any text', () => {
    // A zero-width character at the end sends the same text the character-by-character way.
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    for (let round = 0; round < 300; round++) {
      const line = Array.from({ length: Math.floor(random() * 200) }, () =>
        random() < 0.25 ? ' ' : 'abcdefghij'[Math.floor(random() * 10)],
      ).join('');
      const columns = 1 + Math.floor(random() * 40);
      const measured = texts(line + '\u200b', columns);
      const last = measured.length - 1;
      measured[last] = measured[last].replace('\u200b', '');
      expect(texts(line, columns), JSON.stringify([line, columns])).toEqual(measured);
    }
  });

  it('keeps each row’s stream and appends to the rows given', () => {
    const into = [{ text: 'antes', stderr: false }];
    wrapRows(
      [
        { line: 'abcdefg', stream: 'stderr' },
        { line: 'abc', stream: 'stdout' },
      ],
      { columns: 3 },
      into,
    );
    expect(into).toEqual([
      { text: 'antes', stderr: false },
      { text: 'abc', stderr: true },
      { text: 'def', stderr: true },
      { text: 'g', stderr: true },
      { text: 'abc', stderr: false },
    ]);
  });
});

describe('rowMetrics', () => {
  it('takes the row width in measured characters, fractions kept, so no pixel is lost or overrun', () => {
    // 125 characters of 7.8 px fill 975 of 976 px; the 126th does not fit.
    const metrics = rowMetrics(976, 7.8, 15.6)!;
    expect(metrics.wide).toBeCloseTo(2);
    const rows = (n: number) => wrapRows([{ line: 'x'.repeat(n), stream: 'stdout' }], metrics).length;
    expect([rows(125), rows(126), rows(250), rows(251)]).toEqual([1, 2, 2, 3]);
  });

  it.each([
    [0, 7.8, 15.6],
    [976, 0, 15.6],
    [-24, 7.8, 15.6],
  ])('is null before the terminal is laid out (%s px row, %s px character)', (row, char, wide) => {
    expect(rowMetrics(row, char, wide)).toBeNull();
  });

  it('falls back to two columns for a wide character the page could not measure', () => {
    expect(rowMetrics(100, 10, 0)).toEqual({ columns: 10, wide: 2 });
  });
});
