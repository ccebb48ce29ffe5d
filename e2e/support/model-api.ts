import http from 'node:http';
import { AddressInfo } from 'node:net';

/**
 * A loopback stand-in of the model API the Claude Code CLI calls
 * (ANTHROPIC_BASE_URL): every message request is answered as a slow
 * server-sent event stream of text, except that a prompt holding
 * REFUSED_KEY_MARK is refused with 401 as a bad key would be, and one
 * holding ENDLESS_MARK streams until the client goes away.
 */
export const REFUSED_KEY_MARK = 'CLAVE-RECHAZADA';
export const ENDLESS_MARK = 'SIN-FIN';

export interface ModelApi {
  url: string;
  /** Message requests received so far. */
  requests: number;
  close(): Promise<void>;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startModelApi(pieces: string[], pauseMs: number): Promise<ModelApi> {
  const state = { requests: 0 };
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    if (req.method !== 'POST' || !req.url?.startsWith('/v1/messages') || req.url.includes('count_tokens')) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'not here' } }));
      return;
    }
    state.requests += 1;
    if (body.includes(REFUSED_KEY_MARK)) {
      // Told not to retry, the CLI gives up at once instead of for minutes.
      res.writeHead(401, { 'content-type': 'application/json', 'x-should-retry': 'false' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } }));
      return;
    }
    const model = (JSON.parse(body) as { model?: string }).model ?? 'stand-in';
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    const send = (type: string, data: Record<string, unknown>) =>
      res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
    send('message_start', {
      message: {
        id: 'msg_standin', type: 'message', role: 'assistant', model, content: [],
        stop_reason: null, stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1 },
      },
    });
    send('content_block_start', { index: 0, content_block: { type: 'text', text: '' } });
    const endless = body.includes(ENDLESS_MARK);
    for (let i = 0; endless ? !res.destroyed && !res.writableEnded : i < pieces.length; i += 1) {
      await sleep(pauseMs);
      if (res.destroyed) return;
      send('content_block_delta', { index: 0, delta: { type: 'text_delta', text: endless ? `trozo ${i}\n` : pieces[i] } });
    }
    send('content_block_stop', { index: 0 });
    send('message_delta', { delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 5 } });
    send('message_stop', {});
    res.end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;
  return {
    url: `http://127.0.0.1:${port}`,
    get requests() {
      return state.requests;
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
