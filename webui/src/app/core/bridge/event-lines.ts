/** One message of the native side's event stream. */
export interface BridgeEvent {
  event: string;
  payload: unknown;
}

/**
 * Splits the event stream's bytes into its JSON lines. Chunks may end anywhere,
 * also inside a UTF-8 sequence; a line that is not a well-formed event is
 * skipped so one bad line cannot stop the stream.
 */
export class EventLineReader {
  private readonly decoder = new TextDecoder();
  /** The start of a line still without its end, in the pieces it came in. */
  private pending: string[] = [];
  private pendingChars = 0;
  /** A tool output line past `HUGE_LINE_CHARS`, kept as its start, its last characters and a count. */
  private huge: { head: string; tail: string; omitted: number; carry: string } | null = null;

  push(chunk: Uint8Array): BridgeEvent[] {
    // Only the new text is searched, and a long line is joined once: a 40 MiB line costs its length, not its square.
    const text = this.decoder.decode(chunk, { stream: true });
    const events: BridgeEvent[] = [];
    let start = 0;
    let end: number;
    while ((end = text.indexOf('\n', start)) >= 0) {
      const piece = text.slice(start, end);
      start = end + 1;
      let event: BridgeEvent | null;
      if (this.huge) {
        this.addHuge(piece);
        event = this.finishHuge();
      } else {
        let line = piece;
        if (this.pending.length > 0) {
          this.pending.push(piece);
          line = this.pending.join('');
        }
        event = parseEvent(line);
      }
      this.pending = [];
      this.pendingChars = 0;
      if (event) events.push(event);
    }
    if (start < text.length) this.hold(text.slice(start));
    return events;
  }

  private hold(piece: string): void {
    if (this.huge) {
      this.addHuge(piece);
      return;
    }
    this.pending.push(piece);
    this.pendingChars += piece.length;
    if (this.pendingChars <= HUGE_LINE_CHARS) return;
    const joined = this.pending.join('');
    if (!joined.startsWith(OUTPUT_PREFIX)) {
      this.pending = [joined];
      return;
    }
    // A tool's output line far longer than the terminal shows: its start is kept, the rest only counted,
    // so the page never parses or holds the whole of it.
    const kept = joined.slice(OUTPUT_PREFIX.length, OUTPUT_PREFIX.length + HEAD_CHARS);
    const head = wholeEscapes(kept);
    this.huge = { head, tail: '', omitted: 0, carry: '' };
    this.pending = [];
    this.pendingChars = 0;
    this.addHuge(kept.slice(head.length) + joined.slice(OUTPUT_PREFIX.length + HEAD_CHARS));
  }

  private addHuge(piece: string): void {
    const huge = this.huge!;
    // An escape cut between two pieces is counted once it is whole.
    const text = huge.carry + piece;
    const whole = wholeEscapes(text);
    huge.carry = text.slice(whole.length);
    huge.omitted += escapedLength(whole);
    huge.tail = (huge.tail + piece).slice(-TAIL_CHARS);
  }

  private finishHuge(): BridgeEvent | null {
    const huge = this.huge!;
    this.huge = null;
    // The line's text ends where its record's last field begins.
    const at = huge.tail.lastIndexOf(OUTPUT_SUFFIX);
    if (at < 0) return null;
    let stream: unknown;
    let line: unknown;
    try {
      stream = (JSON.parse('{' + huge.tail.slice(at + 2, -1)) as { stream?: unknown }).stream;
      line = JSON.parse('"' + wholeEscapes(huge.head) + '"');
    } catch {
      return null;
    }
    if (typeof line !== 'string') return null;
    const omitted = huge.omitted + escapedLength(huge.carry) - escapedLength(huge.tail.slice(at));
    return { event: 'assistant-output', payload: { line, stream, omitted } };
  }
}

/** Past this many characters, a tool output line is cut while it arrives. */
export const HUGE_LINE_CHARS = 4 * 1024 * 1024;
/** How much of a cut line's JSON text is kept: more than the terminal shows of any line. */
const HEAD_CHARS = 256 * 1024;
const TAIL_CHARS = 1024;
const OUTPUT_PREFIX = '{"event":"assistant-output","payload":{"line":"';
const OUTPUT_SUFFIX = '","stream":';

/** Characters a piece of JSON string text stands for: each escape is one. */
function escapedLength(text: string): number {
  let length = text.length;
  for (let at = text.indexOf('\\'); at >= 0; at = text.indexOf('\\', at + 2))
    length -= text.charCodeAt(at + 1) === 0x75 /* u */ ? 5 : 1;
  return Math.max(0, length);
}

/** JSON string text cut at its end so that no escape is left half. */
function wholeEscapes(text: string): string {
  const slash = text.lastIndexOf('\\');
  if (slash < 0 || slash < text.length - 6) return text;
  let run = 0;
  for (let i = slash; i >= 0 && text.charCodeAt(i) === 0x5c; i--) run++;
  if (run % 2 === 0) return text;
  const needs = text.charCodeAt(slash + 1) === 0x75 ? 6 : 2;
  return slash + needs > text.length ? text.slice(0, slash) : text;
}

function parseEvent(line: string): BridgeEvent | null {
  if (line.trim() === '') return null;
  try {
    const value: unknown = JSON.parse(line);
    if (value && typeof value === 'object' && typeof (value as BridgeEvent).event === 'string') {
      return { event: (value as BridgeEvent).event, payload: (value as BridgeEvent).payload };
    }
  } catch {
    // Not JSON: skipped.
  }
  return null;
}
