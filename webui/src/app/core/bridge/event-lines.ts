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
  private pending = '';

  push(chunk: Uint8Array): BridgeEvent[] {
    this.pending += this.decoder.decode(chunk, { stream: true });
    const events: BridgeEvent[] = [];
    let end: number;
    while ((end = this.pending.indexOf('\n')) >= 0) {
      const line = this.pending.slice(0, end);
      this.pending = this.pending.slice(end + 1);
      const event = parseEvent(line);
      if (event) events.push(event);
    }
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
