import { EventLineReader } from './event-lines';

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
});
