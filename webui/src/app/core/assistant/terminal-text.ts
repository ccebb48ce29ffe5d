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

/** One screen row of the terminal: a piece of one line, at most `columns` wide. */
export interface TerminalRow {
  text: string;
  stderr: boolean;
}

/** Cuts each line into rows of `columns` characters; an empty line is one empty row. */
export function wrapRows(
  lines: ReadonlyArray<{ line: string; stream: string }>,
  columns: number,
  into: TerminalRow[] = [],
): TerminalRow[] {
  const width = Math.max(1, Math.floor(columns));
  for (const entry of lines) {
    const stderr = entry.stream === 'stderr';
    const text = entry.line;
    if (text.length <= width) {
      into.push({ text, stderr });
      continue;
    }
    for (let start = 0; start < text.length; start += width) {
      into.push({ text: text.slice(start, start + width), stderr });
    }
  }
  return into;
}
