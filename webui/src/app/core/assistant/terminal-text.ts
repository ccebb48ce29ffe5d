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
 * and a line longer than `MAX_LINE_CHARS` cut with a note of what was left out
 * (`omitted`: characters already left out before the line reached the page).
 */
export function terminalText(raw: string, omitted = 0): string {
  let line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
  const lastReturn = line.lastIndexOf('\r');
  if (lastReturn >= 0) line = line.slice(lastReturn + 1);
  // Cut before cleaning: a 40 MiB line costs no more than a long one.
  let cut = omitted > 0 ? omitted : 0;
  if (line.length > 2 * MAX_LINE_CHARS) {
    cut += line.length - 2 * MAX_LINE_CHARS;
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

/** Columns a character takes: 0 for combining and zero-width ones, `wide` for East Asian wide ones and emoji, else 1. */
function charColumns(code: number, wide: number): number {
  if (
    (code >= 0x0300 && code <= 0x036f) ||
    (code >= 0x200b && code <= 0x200f) ||
    (code >= 0x20d0 && code <= 0x20ff) ||
    (code >= 0xfe00 && code <= 0xfe0f)
  )
    return 0;
  if (
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0x303e) ||
    (code >= 0x3041 && code <= 0x33ff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0xa000 && code <= 0xa4cf) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    (code >= 0x1f300 && code <= 0x1f64f) ||
    (code >= 0x1f900 && code <= 0x1f9ff) ||
    (code >= 0x20000 && code <= 0x3fffd)
  )
    return wide;
  return 1;
}

const SPACE = 0x20;
const TAB = 0x09;
/** Printable ASCII only: one column per character, no tabs. */
const PLAIN = /^[ -~]*$/;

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
  // Whole characters that fit; a little slack, since fractions of measured pixels do not add up exactly.
  const whole = Math.max(1, Math.floor(width + 1e-6));
  for (const entry of lines) {
    const stderr = entry.stream === 'stderr';
    const text = entry.line;
    if (text.length <= whole && !/[^ -~]/.test(text)) into.push({ text, stderr });
    else if (PLAIN.test(text)) wrapPlain(text, whole, stderr, into);
    else wrapMeasured(text, width, wide, stderr, into);
  }
  return into;
}

/** `wrapRows` for printable ASCII, where a column is a character. */
function wrapPlain(text: string, width: number, stderr: boolean, into: TerminalRow[]): void {
  let rowStart = 0;
  let emitted = false;
  while (text.length - rowStart > width) {
    const limit = rowStart + width;
    let next: number;
    if (text.charCodeAt(limit) === SPACE) {
      // The row is full up to a blank: the blanks from here hang.
      into.push({ text: text.slice(rowStart, limit), stderr });
      next = limit;
      while (text.charCodeAt(next) === SPACE) next++;
    } else {
      const blank = text.lastIndexOf(' ', limit - 1);
      next = blank >= rowStart ? blank + 1 : limit;
      into.push({ text: text.slice(rowStart, next), stderr });
    }
    emitted = true;
    rowStart = next;
  }
  if (rowStart < text.length || !emitted) into.push({ text: text.slice(rowStart), stderr });
}

/** `wrapRows` for any text: tabs, wide and zero-width characters measured one by one. */
function wrapMeasured(
  text: string,
  width: number,
  wide: number,
  stderr: boolean,
  into: TerminalRow[],
): void {
  const fits = (column: number) => column <= width + 1e-6;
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
    if (code === SPACE || code === TAB) {
      column += code === TAB ? TAB_COLUMNS - (Math.round(column) % TAB_COLUMNS) : 1;
      if (fits(column)) shownEnd = i + size;
      i += size;
      breakAt = i;
      breakColumn = column;
      continue;
    }
    const advance = charColumns(code, wide);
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
    // A zero-width character after hanging blanks hangs with them.
    if (advance > 0 || fits(column)) shownEnd = i;
  }
  emit(Math.max(rowStart, Math.min(text.length, shownEnd)));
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
