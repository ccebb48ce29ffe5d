import { expect } from '@playwright/test';
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { RunningApp, test } from '../fixtures/app';
import { ipc } from '../support/native';
import { ENDLESS_MARK, ModelApi, REFUSED_KEY_MARK, startModelApi } from '../support/model-api';

// The real Claude Code CLI (pinned in tools/claude-code) run through the
// session commands against a loopback stand-in of its model API.
const CLI_BIN = resolve(__dirname, '..', '..', 'tools', 'claude-code', 'node_modules', '.bin');

let api: ModelApi;

test.use({ extraPath: [CLI_BIN] });
test.describe.configure({ mode: 'serial', timeout: 120_000 });

test.beforeAll(async () => {
  api = await startModelApi(['Primera línea\n', 'segunda ', 'línea\n', 'fin'], 700);
  // Read by the app fixture when it starts the program, and passed on to the CLI.
  process.env['ANTHROPIC_BASE_URL'] = api.url;
  process.env['ANTHROPIC_API_KEY'] = 'sk-stand-in';
  process.env['DISABLE_AUTOUPDATER'] = '1';
  process.env['CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC'] = '1';
  process.env['DISABLE_TELEMETRY'] = '1';
});

test.afterAll(async () => {
  await api.close();
});

interface OutputLine {
  line: string;
  stream: string;
  at: number;
}

/** Collects the assistant-output events from /events until aborted. */
function listen(app: RunningApp): { lines: OutputLine[]; stop: () => void } {
  const lines: OutputLine[] = [];
  const abort = new AbortController();
  void (async () => {
    const response = await fetch(`${app.origin}/events`, {
      headers: { Authorization: `Bearer ${app.key}` },
      signal: abort.signal,
    });
    const reader = response.body!.getReader();
    const decoder = new TextDecoder();
    let pending = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      pending += decoder.decode(value, { stream: true });
      let end: number;
      while ((end = pending.indexOf('\n')) >= 0) {
        const event = JSON.parse(pending.slice(0, end)) as { event: string; payload: { line: string; stream: string } };
        pending = pending.slice(end + 1);
        if (event.event === 'assistant-output') lines.push({ ...event.payload, at: Date.now() });
      }
    }
  })().catch(() => undefined);
  return { lines, stop: () => abort.abort() };
}

interface SessionState {
  running: boolean;
  last_exit_code: number | null;
  last_failed: boolean;
  last_cancelled: boolean;
}

async function untilIdle(app: RunningApp): Promise<SessionState> {
  let state: SessionState;
  await expect
    .poll(async () => (state = await ipc<SessionState>(app, 'get_session_state')).running, { timeout: 90_000 })
    .toBe(false);
  return state!;
}

function project(): string {
  return mkdtempSync(join(tmpdir(), 'tarvo-claude-project-'));
}

test('a plan that begins with "-" reaches the model and its answer streams while the session runs', async ({ app }) => {
  const events = listen(app);
  const plan = '- Paso 1: saludar\n- Paso 2: despedirse';
  const started = await ipc<{ session_id: string }>(app, 'start_assistant_session', { plan, projectPath: project() });

  // The first line shows while the session is still running.
  await expect.poll(() => events.lines.map((l) => l.line), { timeout: 60_000 }).toContain('Primera línea');
  expect((await ipc<SessionState>(app, 'get_session_state')).running).toBe(true);

  const ended = await untilIdle(app);
  events.stop();
  expect(ended).toMatchObject({ last_exit_code: 0, last_failed: false, last_cancelled: false });
  const text = events.lines.filter((l) => l.stream === 'stdout').map((l) => l.line);
  expect(text).toEqual(['Primera línea', 'segunda línea', 'fin']);
  // Live, not at the end: the first line came well before the last.
  const first = events.lines.find((l) => l.line === 'Primera línea')!;
  const last = events.lines.find((l) => l.line === 'fin')!;
  expect(last.at - first.at).toBeGreaterThan(1000);

  const folder = join(app.home, '.tarvo-dev', 'sessions', started.session_id);
  expect(readFileSync(join(folder, 'prompt.md'), 'utf8')).toBe(plan);
  await expect.poll(() => readdirSync(folder)).toContain('exit_code.txt');
  expect(readFileSync(join(folder, 'exit_code.txt'), 'utf8')).toBe('0');
});

test('a refused key shows as a failed session', async ({ app }) => {
  const events = listen(app);
  await ipc(app, 'start_assistant_session', { plan: `${REFUSED_KEY_MARK}: haz algo`, projectPath: project() });
  const ended = await untilIdle(app);
  events.stop();
  expect(ended.last_failed).toBe(true);
  expect(ended.last_cancelled).toBe(false);
  expect(ended.last_exit_code).not.toBe(0);
  expect(events.lines.filter((l) => l.stream === 'stderr').map((l) => l.line)).toContain(
    'Invalid API key · Fix external API key',
  );
});

test('cancel ends the tool', async ({ app }) => {
  const events = listen(app);
  await ipc(app, 'start_assistant_session', { plan: `${ENDLESS_MARK}: escribe sin parar`, projectPath: project() });
  await expect.poll(() => events.lines.map((l) => l.line), { timeout: 60_000 }).toContain('trozo 1');
  const requestsBefore = api.requests;

  await ipc(app, 'cancel_assistant_session');
  const state = await ipc<SessionState>(app, 'get_session_state');
  expect(state.running).toBe(false);
  // Nothing more arrives once the cancel has answered.
  await expect.poll(async () => (await ipc<SessionState>(app, 'get_session_state')).last_cancelled).toBe(true);
  const count = events.lines.length;
  await new Promise((r) => setTimeout(r, 2500));
  events.stop();
  expect(events.lines.length).toBe(count);
  expect(api.requests).toBe(requestsBefore);
});
