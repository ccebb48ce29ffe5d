import { MAX_LINE_CHARS, terminalText, wrapRows } from './terminal-text';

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

  it('cuts a huge line and says how much was left out', () => {
    const huge = 'y'.repeat(40 * 1024 * 1024);
    const shown = terminalText(huge);
    expect(shown.startsWith('y'.repeat(MAX_LINE_CHARS))).toBe(true);
    expect(shown.slice(MAX_LINE_CHARS)).toBe(`… (${huge.length - MAX_LINE_CHARS} caracteres más)`);
  });
});

describe('wrapRows', () => {
  it('cuts lines into rows of the width and keeps each row’s stream', () => {
    const rows = wrapRows(
      [
        { line: '', stream: 'stdout' },
        { line: 'abcdefg', stream: 'stderr' },
        { line: 'abc', stream: 'stdout' },
      ],
      3,
    );
    expect(rows).toEqual([
      { text: '', stderr: false },
      { text: 'abc', stderr: true },
      { text: 'def', stderr: true },
      { text: 'g', stderr: true },
      { text: 'abc', stderr: false },
    ]);
  });
});
