/** Longest line kept whole; the rest of a longer line is cut and counted. */
export const MAX_LINE_CHARS = 32_768;

// CSI (ESC [ … final), OSC (ESC ] … BEL or ESC \), and two-character escapes.
const ESCAPES =
  /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)?|\u001b[@-Z\\-_]?/g;
// Control characters other than tab; the escapes are gone by then.
const CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

/**
 * A tool's output line as a terminal would leave it on screen: colour and
 * cursor codes removed, a bare carriage return overwriting what came before,
 * and a line longer than `MAX_LINE_CHARS` cut with a note of what was left out.
 */
export function terminalText(raw: string): string {
  let line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
  const lastReturn = line.lastIndexOf('\r');
  if (lastReturn >= 0) line = line.slice(lastReturn + 1);
  // Cut before cleaning: a 40 MiB line costs no more than a long one.
  let cut = 0;
  if (line.length > 2 * MAX_LINE_CHARS) {
    cut = line.length - 2 * MAX_LINE_CHARS;
    line = line.slice(0, 2 * MAX_LINE_CHARS);
  }
  line = line.replace(ESCAPES, '').replace(CONTROLS, '');
  if (line.length > MAX_LINE_CHARS) {
    cut += line.length - MAX_LINE_CHARS;
    line = line.slice(0, MAX_LINE_CHARS);
  }
  return cut > 0 ? `${line}… (${cut} caracteres más)` : line;
}

/** One screen row of the terminal: a piece of one line, at most one row wide. */
export interface TerminalRow {
  text: string;
  stderr: boolean;
}

/** How wide the terminal's text runs, in widths of one ASCII character of its font. */
export interface RowMetrics {
  /** Width of a row. Need not be whole: the row's pixels over the character's. */
  columns: number;
  /** Width of a wide (CJK, emoji) character as the font draws it; 2 when unmeasured. */
  wide?: number;
}

/** Tab stops, as the terminal's `tab-size`. */
export const TAB_COLUMNS = 8;

// East Asian wide and full-width ranges, and the emoji blocks, which fonts draw about two columns wide.
const WIDE =
  /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]|[\u{1f300}-\u{1f64f}\u{1f900}-\u{1f9ff}\u{20000}-\u{3fffd}]/u;
// Combining marks and zero-width characters draw on the character before them.
const ZERO_WIDTH = /[\u0300-\u036f\u200b-\u200f\u20d0-\u20ff\ufe00-\ufe0f]/;

function isBlank(char: string): boolean {
  return char === ' ' || char === '\t';
}

/**
 * Cuts each line into the rows a browser shows for wrapped text with spaces
 * kept and long words broken: a row breaks after a run of blanks when the next
 * word does not fit, and a word longer than a row is broken where the row
 * ends. Blanks at a break hang past the row's end, so they are left out of it.
 * An empty line is one empty row. Rows are drawn unwrapped, one per list
 * entry, so a fixed row height makes the list's height exact.
 */
export function wrapRows(
  lines: ReadonlyArray<{ line: string; stream: string }>,
  metrics: RowMetrics,
  into: TerminalRow[] = [],
): TerminalRow[] {
  const width = Math.max(1, metrics.columns);
  const wide = metrics.wide && metrics.wide > 0 ? metrics.wide : 2;
  // Widths are compared with a little slack: fractions of measured pixels do not add up exactly.
  const fits = (column: number) => column <= width + 1e-6;
  for (const entry of lines) {
    const stderr = entry.stream === 'stderr';
    const text = entry.line;
    // Most lines are short ASCII: nothing to measure.
    if (text.length <= width && !/[^ -~]/.test(text)) {
      into.push({ text, stderr });
      continue;
    }
    let rowStart = 0;
    let column = 0;
    // Where the row's text visibly ends (hanging blanks excluded).
    let shownEnd = 0;
    // The last place after a run of blanks, and the column there; -1 while the row has none.
    let breakAt = -1;
    let breakColumn = 0;
    const emit = (end: number) => into.push({ text: text.slice(rowStart, end), stderr });
    for (let i = 0; i < text.length; ) {
      const code = text.codePointAt(i)!;
      const size = code > 0xffff ? 2 : 1;
      const char = text.slice(i, i + size);
      if (isBlank(char)) {
        column += char === '\t' ? TAB_COLUMNS - (Math.round(column) % TAB_COLUMNS) : 1;
        if (fits(column)) shownEnd = i + size;
        i += size;
        breakAt = i;
        breakColumn = column;
        continue;
      }
      const advance = ZERO_WIDTH.test(char) ? 0 : WIDE.test(char) ? wide : 1;
      if (advance > 0 && !fits(column + advance) && column > 0) {
        if (breakAt > rowStart) {
          // The word goes to the next row, with what of it was already placed.
          emit(Math.min(breakAt, shownEnd));
          rowStart = breakAt;
          column -= breakColumn;
          breakAt = -1;
        }
        if (!fits(column + advance) && i > rowStart) {
          // Still too long: a word wider than the row is broken here.
          emit(i);
          rowStart = i;
          column = 0;
          breakAt = -1;
        }
      }
      column += advance;
      i += size;
      shownEnd = i;
    }
    emit(Math.max(rowStart, Math.min(text.length, shownEnd)));
  }
  return into;
}

/**
 * The row width in characters from what the page measured: the rows' inner
 * width and the drawn widths of an ASCII and of a wide character, in pixels.
 * Null while something is not laid out yet.
 */
export function rowMetrics(rowPx: number, charPx: number, widePx: number): RowMetrics | null {
  if (!(rowPx > 0) || !(charPx > 0)) return null;
  return { columns: Math.max(1, rowPx / charPx), wide: widePx > 0 ? widePx / charPx : 2 };
}
