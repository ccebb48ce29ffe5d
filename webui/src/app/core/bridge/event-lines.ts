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

  push(chunk: Uint8Array): BridgeEvent[] {
    // Only the new text is searched, and a long line is joined once: a 40 MiB line costs its length, not its square.
    const text = this.decoder.decode(chunk, { stream: true });
    const events: BridgeEvent[] = [];
    let start = 0;
    let end: number;
    while ((end = text.indexOf('\n', start)) >= 0) {
      let line = text.slice(start, end);
      if (this.pending.length > 0) {
        this.pending.push(line);
        line = this.pending.join('');
        this.pending = [];
      }
      start = end + 1;
      const event = parseEvent(line);
      if (event) events.push(event);
    }
    if (start < text.length) this.pending.push(text.slice(start));
    return events;
  }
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
