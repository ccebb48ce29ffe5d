import { EventLineReader, HUGE_LINE_CHARS } from './event-lines';

const bytes = (text: string) => new TextEncoder().encode(text);

describe('EventLineReader', () => {
  it('yields one event per complete line, holding back a partial line', () => {
    const reader = new EventLineReader();
    const first = reader.push(
      bytes('{"event":"assistant-output","payload":{"line":"a","stream":"stdout"}}\n{"event":"assi'),
    );
    const second = reader.push(bytes('stant-output","payload":{"line":"b","stream":"stderr"}}\n'));

    expect(first).toEqual([{ event: 'assistant-output', payload: { line: 'a', stream: 'stdout' } }]);
    expect(second).toEqual([{ event: 'assistant-output', payload: { line: 'b', stream: 'stderr' } }]);
  });

  it('joins a UTF-8 character split across chunks', () => {
    const line = bytes('{"event":"e","payload":{"line":"año ✓"}}\n');
    const cut = line.indexOf(0xc3) + 1; // inside "ñ"
    const reader = new EventLineReader();

    expect(reader.push(line.slice(0, cut))).toEqual([]);
    expect(reader.push(line.slice(cut))).toEqual([{ event: 'e', payload: { line: 'año ✓' } }]);
  });

  it('skips lines that are not events and keeps reading', () => {
    const reader = new EventLineReader();
    const events = reader.push(bytes('not json\n\n[1,2]\n{"payload":1}\n{"event":"ok","payload":null}\n'));

    expect(events).toEqual([{ event: 'ok', payload: null }]);
  });

  it('joins a line that comes in many pieces, and the lines after it', () => {
    const long = 'x'.repeat(100_000);
    const text = `{"event":"e","payload":{"line":"${long}"}}\n{"event":"f","payload":2}\n{"event":"g"`;
    const data = bytes(text);
    const reader = new EventLineReader();
    const seen = [];
    for (let at = 0; at < data.length; at += 997) seen.push(...reader.push(data.slice(at, at + 997)));
    seen.push(...reader.push(bytes(',"payload":3}\n')));
    expect(seen).toEqual([
      { event: 'e', payload: { line: long } },
      { event: 'f', payload: 2 },
      { event: 'g', payload: 3 },
    ]);
  });

  it('cuts a tool output line far past the bound while it arrives, and counts what it left out', () => {
    // Quotes and an emoji as escapes, so the count is of characters, not of their JSON text.
    const unit = 'ab\\"c\\ud83d\\ude00d';
    const unitChars = 'ab"c😀d'.length;
    const repeats = Math.ceil((HUGE_LINE_CHARS * 1.5) / unit.length);
    const text = `{"event":"assistant-output","payload":{"line":"${unit.repeat(repeats)}","stream":"stderr"}}\n{"event":"f","payload":2}\n`;
    const reader = new EventLineReader();
    const seen = [];
    for (let at = 0; at < text.length; at += 65_536) seen.push(...reader.push(bytes(text.slice(at, at + 65_536))));

    expect(seen).toHaveLength(2);
    const payload = seen[0].payload as { line: string; stream: string; omitted: number };
    expect(seen[0].event).toBe('assistant-output');
    expect(payload.stream).toBe('stderr');
    expect(payload.line.length).toBeGreaterThan(100_000);
    expect(payload.line.length).toBeLessThan(300_000);
    expect('ab"c😀d'.repeat(repeats).startsWith(payload.line)).toBe(true);
    expect(payload.line.length + payload.omitted).toBe(unitChars * repeats);
    expect(seen[1]).toEqual({ event: 'f', payload: 2 });
  });
});
