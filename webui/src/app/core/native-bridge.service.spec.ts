import { TestBed } from '@angular/core/testing';

import { BRIDGE_KEY } from './bridge/bridge-key';
import { NativeBridgeService } from './native-bridge.service';

const KEY = 'ab'.repeat(32);

interface Call {
  url: string;
  init: RequestInit;
}

/** A stand-in for the bridge server: answers /ipc calls from a table and keeps /events streams open. */
class FakeBridge {
  readonly calls: Call[] = [];
  readonly streams: ReadableStreamDefaultController<Uint8Array>[] = [];
  readonly aborted: boolean[] = [];
  private nextListenerId = 7;
  answers = new Map<string, () => Response>();

  readonly fetch = async (url: string, init: RequestInit = {}): Promise<Response> => {
    this.calls.push({ url, init });
    if (url === '/events') {
      const index = this.streams.length;
      this.aborted.push(false);
      init.signal?.addEventListener('abort', () => (this.aborted[index] = true));
      const body = new ReadableStream<Uint8Array>({ start: (c) => void this.streams.push(c) });
      return new Response(body, { status: 200 });
    }
    const name = decodeURIComponent(url.replace('/ipc/', ''));
    if (name === 'plugin:event|listen') return json(200, this.nextListenerId++);
    if (name === 'plugin:event|unlisten') return json(200, null);
    const answer = this.answers.get(name);
    return answer ? answer() : json(400, `Command ${name} not found`);
  };

  send(index: number, line: object) {
    this.streams[index].enqueue(new TextEncoder().encode(JSON.stringify(line) + '\n'));
  }

  ipcNames() {
    return this.calls.filter((c) => c.url.startsWith('/ipc/')).map((c) => decodeURIComponent(c.url.slice(5)));
  }
}

function json(status: number, value: unknown) {
  return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}

function createService(key: string | null) {
  TestBed.configureTestingModule({ providers: [{ provide: BRIDGE_KEY, useValue: key }] });
  return TestBed.inject(NativeBridgeService);
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('NativeBridgeService', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = new FakeBridge();
    vi.stubGlobal('fetch', vi.fn(bridge.fetch));
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  describe('invoke', () => {
    it('posts the arguments with the key and resolves with the parsed value', async () => {
      bridge.answers.set('org_remove', () => json(200, [{ org_slug: 'acme' }]));
      const service = createService(KEY);

      await expect(service.invoke('org_remove', { slug: 'beta' })).resolves.toEqual([
        { org_slug: 'acme' },
      ]);

      const [call] = bridge.calls;
      expect(call.url).toBe('/ipc/org_remove');
      expect(call.init.method).toBe('POST');
      expect(call.init.headers).toMatchObject({
        Authorization: `Bearer ${KEY}`,
        'Content-Type': 'application/json',
      });
      expect(call.init.body).toBe('{"slug":"beta"}');
    });

    it('sends an empty object when the command takes no arguments and resolves null for no value', async () => {
      bridge.answers.set('get_session_state', () => json(200, null));
      const service = createService(KEY);

      await expect(service.invoke('get_session_state')).resolves.toBeNull();
      expect(bridge.calls[0].init.body).toBe('{}');
    });

    it('percent-encodes the command name', async () => {
      bridge.answers.set('plugin:app|version', () => json(200, '0.4.8'));
      const service = createService(KEY);

      await expect(service.invoke('plugin:app|version')).resolves.toBe('0.4.8');
      expect(bridge.calls[0].url).toBe('/ipc/plugin%3Aapp%7Cversion');
    });

    it('rejects with the error text unchanged, as a plain string', async () => {
      const text = 'invalid args `slug` for command `org_get_token`: command org_get_token missing required key slug';
      bridge.answers.set('org_get_token', () => json(400, text));
      const service = createService(KEY);

      // The native side reads the arguments itself; the type map is bypassed to reach its refusal.
      const untyped = service as unknown as { invoke(command: string): Promise<unknown> };
      const error = await untyped.invoke('org_get_token').catch((e: unknown) => e);
      expect(error).toBe(text);
    });

    it('rejects with a text naming the status when the bridge refuses the call', async () => {
      bridge.answers.set('org_list', () => new Response('Unauthorized', { status: 401 }));
      const service = createService(KEY);

      const error = await service.invoke('org_list').catch((e: unknown) => e);
      expect(typeof error).toBe('string');
      expect(error).toContain('org_list');
      expect(error).toContain('401');
    });

    it('rejects with a text when the native side cannot be reached', async () => {
      vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
      const service = createService(KEY);

      const error = await service.invoke('org_list').catch((e: unknown) => e);
      expect(error).toContain('Failed to fetch');
    });

    it('in a plain browser rejects with an error naming the command and sends nothing', async () => {
      const service = createService(null);

      expect(service.isDesktop).toBe(false);
      const error = await service.invoke('org_list').catch((e: unknown) => e);
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toContain('org_list');
      expect(bridge.calls).toEqual([]);
    });
  });

  describe('listen', () => {
    it('delivers the payloads of the named event until unlisten', async () => {
      const service = createService(KEY);
      const seen: unknown[] = [];
      const unlisten = await service.listen('assistant-output', (p) => seen.push(p));

      bridge.send(0, { event: 'assistant-output', payload: { line: 'uno', stream: 'stdout' } });
      bridge.send(0, { event: 'other', payload: 1 });
      bridge.send(0, { event: 'assistant-output', payload: { line: 'dos', stream: 'stderr' } });
      await settle();
      expect(seen).toEqual([
        { line: 'uno', stream: 'stdout' },
        { line: 'dos', stream: 'stderr' },
      ]);

      await unlisten();
      expect(bridge.aborted[0]).toBe(true);
      expect(bridge.ipcNames()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
      const unlistenBody = JSON.parse(bridge.calls.at(-1)!.init.body as string);
      expect(unlistenBody).toEqual({ event: 'assistant-output', eventId: 7 });
    });

    it('opens the stream with the key before registering, and shares it between listeners', async () => {
      const service = createService(KEY);
      const a: unknown[] = [];
      const b: unknown[] = [];
      const stopA = await service.listen('assistant-output', (p) => a.push(p));
      const stopB = await service.listen('assistant-output', (p) => b.push(p));

      expect(bridge.calls[0].url).toBe('/events');
      expect(bridge.calls[0].init.headers).toMatchObject({ Authorization: `Bearer ${KEY}` });
      expect(bridge.streams.length).toBe(1);

      await stopA();
      expect(bridge.aborted[0]).toBe(false);
      bridge.send(0, { event: 'assistant-output', payload: 'x' });
      await settle();
      expect(a).toEqual([]);
      expect(b).toEqual(['x']);

      await stopB();
      expect(bridge.aborted[0]).toBe(true);
    });

    it('reconnects when the server ends the stream while someone listens', async () => {
      vi.useFakeTimers();
      const service = createService(KEY);
      const seen: unknown[] = [];
      await service.listen('assistant-output', (p) => seen.push(p));

      bridge.streams[0].close();
      await vi.advanceTimersByTimeAsync(1000);
      expect(bridge.streams.length).toBe(2);

      bridge.send(1, { event: 'assistant-output', payload: 'again' });
      await vi.advanceTimersByTimeAsync(0);
      expect(seen).toEqual(['again']);
    });

    it('keeps delivering to other listeners when one handler throws', async () => {
      const service = createService(KEY);
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const seen: unknown[] = [];
      await service.listen('assistant-output', () => {
        throw new Error('boom');
      });
      await service.listen('assistant-output', (p) => seen.push(p));

      bridge.send(0, { event: 'assistant-output', payload: 1 });
      await settle();
      expect(seen).toEqual([1]);
      expect(errors).toHaveBeenCalled();
    });

    it('in a plain browser rejects and opens nothing', async () => {
      const service = createService(null);

      await expect(service.listen('assistant-output', () => {})).rejects.toBeInstanceOf(Error);
      expect(bridge.calls).toEqual([]);
    });
  });
});
