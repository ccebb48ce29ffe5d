import { TestBed } from '@angular/core/testing';
import { vi } from 'vitest';

import { EventBridge } from '../../testing/cycle-page';
import { ToastService } from '../toast.service';
import { AssistantOutputLine } from '../workbench/records';
import {
  AssistantSessionService,
  CANCEL_NOTICE,
  FLUSH_MS,
  MAX_LINES,
  SESSION_POLL_MS,
} from './assistant-session.service';

async function setUp(bridge = new EventBridge().answer('get_session_state', { running: false })) {
  TestBed.resetTestingModule();
  TestBed.configureTestingModule({ providers: [AssistantSessionService, bridge.provider()] });
  const session = TestBed.inject(AssistantSessionService);
  session.refresh();
  await Promise.resolve();
  await Promise.resolve();
  let batches: AssistantOutputLine[][] = [];
  session.lines$.subscribe((lines) => batches.push([...lines]));
  batches = [];
  const toasts = () =>
    TestBed.inject(ToastService)
      .list()
      .map((toast) => toast.message);
  return { bridge, session, batches: () => batches, toasts };
}

const polls = (bridge: EventBridge) =>
  bridge.commands().filter((command) => command === 'get_session_state').length;

describe('AssistantSessionService', () => {
  afterEach(() => vi.useRealTimers());

  it('hands the received lines on in one batch per interval, in order, with a known stream', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const { bridge, session, batches } = await setUp();
    let flushes = 0;
    session.flushed$.subscribe(() => flushes++);

    bridge.emit('assistant-output', { line: 'one', stream: 'stdout' });
    bridge.emit('assistant-output', { line: 'two', stream: 'stderr' });
    bridge.emit('assistant-output', { line: 'three', stream: 'weird' });
    bridge.emit('assistant-output', { stream: 'stdout' });
    bridge.emit('assistant-output', null);
    expect(batches()).toEqual([]);
    expect(session.hasLines()).toBe(false);

    vi.advanceTimersByTime(FLUSH_MS);
    expect(batches()).toEqual([
      [
        { line: 'one', stream: 'stdout' },
        { line: 'two', stream: 'stderr' },
        { line: 'three', stream: 'stdout' },
      ],
    ]);
    expect([flushes, session.lineCount(), session.hasLines()]).toEqual([1, 3, true]);

    session.clear();
    expect([session.lineCount(), session.hasLines()]).toEqual([0, false]);
    expect(batches().at(-1)).toEqual([]);
  });

  it('polls a running session until it ends, then stops asking', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let running = false;
    const bridge = new EventBridge()
      .answer('get_session_state', () => ({ running }))
      .answer('start_assistant_session', () => {
        running = true;
        return { session_id: 's', pid: 41 };
      });
    const { session } = await setUp(bridge);

    await session.start('plan', '/p');
    expect(session.state()).toEqual({ running: true, pid: 41 });
    vi.advanceTimersByTime(SESSION_POLL_MS);
    await Promise.resolve();
    expect(session.state().running).toBe(true);

    running = false;
    vi.advanceTimersByTime(SESSION_POLL_MS);
    await Promise.resolve();
    expect(session.state()).toEqual({ running: false });
    const asked = polls(bridge);
    vi.advanceTimersByTime(5 * SESSION_POLL_MS);
    expect(polls(bridge)).toBe(asked);
  });

  it.each([
    ['an empty plan', '  ', '/p', false, 'El plan no puede estar vacío'],
    ['no project folder', 'plan', '', false, 'La ruta del proyecto es requerida'],
    [
      'a session already running',
      'plan',
      '/p',
      true,
      'Ya hay una sesión activa (PID 9). Cancélala antes de lanzar una nueva.',
    ],
  ])('refuses to start with %s', async (_, plan, path, running, text) => {
    const bridge = new EventBridge().answer('get_session_state', { running, pid: 9 });
    const { session } = await setUp(bridge);
    await session.start(plan, path);
    expect(session.launchError()).toBe(text);
    expect(bridge.commands()).not.toContain('start_assistant_session');
  });

  it('shows the native refusal of a start, and clears it on the next start', async () => {
    const bridge = new EventBridge()
      .answer('get_session_state', { running: false })
      .fail('start_assistant_session', 'Claude Code no encontrado');
    const { session } = await setUp(bridge);
    await session.start('plan', '/p');
    expect([session.launchError(), session.launching()]).toEqual([
      'Claude Code no encontrado',
      false,
    ]);
    bridge.answer('start_assistant_session', { session_id: 's', pid: 1 });
    await session.start('plan', '/p');
    expect(session.launchError()).toBeNull();
  });

  it('a cancel marks the session cancelled and says the tool stopped; a refused cancel says why', async () => {
    const bridge = new EventBridge()
      .answer('get_session_state', { running: true, pid: 3 })
      .answer('cancel_assistant_session', null);
    const { session, toasts } = await setUp(bridge);
    expect(session.state().running).toBe(true);
    await session.cancel();
    expect(session.state()).toEqual({ running: false, last_cancelled: true, last_failed: false });
    bridge.fail('cancel_assistant_session', 'sin sesión');
    await session.cancel();
    expect(toasts()).toEqual([CANCEL_NOTICE, 'Error al cancelar: sin sesión']);
  });

  it('keeps the last lines within the bound and counts the dropped ones', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const { bridge, session, batches } = await setUp();
    const total = MAX_LINES + 5_000;
    for (let i = 0; i < total; i++)
      bridge.emit('assistant-output', { line: `l${i}`, stream: 'stdout' });
    vi.advanceTimersByTime(FLUSH_MS);
    const kept = batches().at(-1)!;
    expect(kept.length).toBeLessThanOrEqual(MAX_LINES);
    expect(session.dropped() + kept.length).toBe(total);
    expect(kept.at(-1)!.line).toBe(`l${total - 1}`);
    expect(kept[0].line).toBe(`l${session.dropped()}`);
    session.clear();
    expect(session.dropped()).toBe(0);
  });

  it('stops listening and polling when the application ends', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const bridge = new EventBridge().answer('get_session_state', { running: true, pid: 3 });
    await setUp(bridge);
    expect(bridge.listening()).toBe(1);
    TestBed.resetTestingModule();
    expect(bridge.listening()).toBe(0);
    const asked = polls(bridge);
    vi.advanceTimersByTime(5 * SESSION_POLL_MS);
    expect(polls(bridge)).toBe(asked);
  });
});
