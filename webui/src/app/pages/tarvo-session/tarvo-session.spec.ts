import { TestBed } from '@angular/core/testing';
import { vi } from 'vitest';

import { AssistantSessionService, MAX_LINES } from '../../core/assistant/assistant-session.service';
import { TerminalRow, wrapRows } from '../../core/assistant/terminal-text';
import { AssistantOutputLine } from '../../core/workbench/records';
import { EventBridge, renderPage } from '../../testing/cycle-page';
import {
  CANCEL_NOTICE,
  FLUSH_MS,
  SESSION_POLL_MS,
  TarvoSessionComponent,
  planForIssue,
} from './tarvo-session';

async function render(
  bridge: EventBridge,
  setup: { query?: Record<string, string>; cycle?: Record<string, string> } = {},
) {
  const view = await renderPage(TarvoSessionComponent, {
    bridge,
    cycle: { projectPath: '/p' },
    ...setup,
  });
  const badge = () => view.element.querySelector('.state')?.textContent?.trim();
  const error = () => view.element.querySelector('[role=alert]')?.textContent?.trim() ?? null;
  return { ...view, badge, error };
}

function idleBridge() {
  return new EventBridge().answer('get_session_state', {
    running: false,
    pid: null,
    session_id: null,
  });
}

describe('TarvoSessionComponent', () => {
  afterEach(() => vi.useRealTimers());

  it('an issue key in the address or the cycle writes the plan', async () => {
    for (const [setup, key] of [
      [{ query: { issueKey: 'ABC-1' } }, 'ABC-1'],
      [{ cycle: { issueKey: 'CTX-2', projectPath: '/p' } }, 'CTX-2'],
    ] as const) {
      const view = await render(idleBridge(), setup);
      expect((view.element.querySelector('textarea') as HTMLTextAreaElement).value).toBe(
        planForIssue(key),
      );
    }
    expect(planForIssue('ABC-1')).toBe(
      'Implementar los requisitos de la issue ABC-1.\n\nSigue las instrucciones del CLAUDE.md del proyecto.',
    );
  });

  it('refuses a blank plan, a missing project path and a running session without calling start', async () => {
    const cases: Array<[EventBridge, Record<string, string>, string, string]> = [
      [idleBridge(), { projectPath: '/p' }, '   ', 'El plan no puede estar vacío'],
      [idleBridge(), {}, 'hacer algo', 'La ruta del proyecto es requerida'],
    ];
    for (const [bridge, cycle, plan, shown] of cases) {
      const view = await render(bridge, { cycle });
      view.type('textarea', plan);
      view.button('Lanzar Claude Code').click();
      await view.settle();
      expect(view.error()).toBe(shown);
      expect(bridge.commands()).not.toContain('start_assistant_session');
    }
  });

  it('starts with the plan as typed, shows the session running and learns that it ended', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let running = false;
    const bridge = new EventBridge()
      .answer('get_session_state', () => ({ running, pid: running ? 77 : null, session_id: null }))
      .answer('start_assistant_session', (args) => {
        running = true;
        return { session_id: 'sess-1', pid: 77 };
      });
    const view = await render(bridge, { cycle: { projectPath: '/work/p' } });
    expect(view.badge()).toBe('Sin sesión activa');
    view.type('textarea', '  plan  ');
    view.button('Lanzar Claude Code').click();
    await view.settle();
    expect(bridge.calls.find((c) => c.command === 'start_assistant_session')?.args).toEqual({
      plan: '  plan  ',
      projectPath: '/work/p',
    });
    expect(view.badge()).toBe('En curso · PID 77');
    expect((view.element.querySelector('textarea') as HTMLTextAreaElement).readOnly).toBe(true);

    vi.advanceTimersByTime(SESSION_POLL_MS);
    await view.settle();
    expect(view.badge()).toBe('En curso · PID 77');
    running = false;
    vi.advanceTimersByTime(SESSION_POLL_MS);
    await view.settle();
    expect(view.badge()).toBe('Sin sesión activa');
    expect(view.button('Lanzar Claude Code')).toBeTruthy();
    const polls = bridge.commands().filter((c) => c === 'get_session_state').length;
    vi.advanceTimersByTime(5 * SESSION_POLL_MS);
    expect(bridge.commands().filter((c) => c === 'get_session_state').length).toBe(polls);
  });

  it('a refused start shows the native text; a running session found on opening is shown', async () => {
    const refusal =
      'Claude Code no encontrado. Instálalo con `npm install -g @anthropic-ai/claude-code`';
    const view = await render(idleBridge().fail('start_assistant_session', refusal));
    view.type('textarea', 'plan');
    view.button('Lanzar Claude Code').click();
    await view.settle();
    expect(view.error()).toBe(refusal);

    const busy = await render(
      new EventBridge().answer('get_session_state', { running: true, pid: 5, session_id: null }),
    );
    expect(busy.badge()).toBe('En curso · PID 5');
    expect(busy.button('Cancelar sesión')).toBeTruthy();
  });

  it('cancel says the tool was stopped; a failed cancel is an error notice', async () => {
    const bridge = new EventBridge()
      .answer('get_session_state', { running: true, pid: 5, session_id: null })
      .answer('cancel_assistant_session', null);
    const view = await render(bridge);
    view.button('Cancelar sesión').click();
    await view.settle();
    expect(view.badge()).toBe('Sesión cancelada');
    expect(view.toasts()).toEqual([`info: ${CANCEL_NOTICE}`]);
    expect(CANCEL_NOTICE).toContain('se han detenido');

    const failing = await render(
      new EventBridge()
        .answer('get_session_state', { running: true, pid: 5 })
        .fail('cancel_assistant_session', 'poisoned lock: another task failed inside'),
    );
    failing.button('Cancelar sesión').click();
    await failing.settle();
    expect(failing.toasts()).toEqual([
      'danger: Error al cancelar: poisoned lock: another task failed inside',
    ]);
    expect(failing.badge()).toBe('En curso · PID 5');
  });

  it('keeps every output line in arrival order, stderr marked; "Limpiar" and leaving the page', async () => {
    const bridge = idleBridge();
    const view = await render(bridge);
    expect(bridge.listening()).toBe(1);
    bridge.emit('assistant-output', { line: 'uno', stream: 'stdout' });
    bridge.emit('assistant-output', { line: '<img src=x onerror=alert(1)>', stream: 'stderr' });
    bridge.emit('assistant-output', { line: 'tres', stream: 'stdout' });
    await new Promise((resolve) => setTimeout(resolve, 150));
    await view.settle();
    let seen: readonly { text: string; stderr: boolean }[] = [];
    view.page.rows$.subscribe((rows) => (seen = rows)).unsubscribe();
    expect(seen.map((r) => `${r.stderr ? 'stderr' : 'stdout'}:${r.text}`)).toEqual([
      'stdout:uno',
      'stderr:<img src=x onerror=alert(1)>',
      'stdout:tres',
    ]);
    expect(view.page.lineCount()).toBe(3);
    expect(view.page.hasLines()).toBe(true);
    expect(view.text()).not.toContain('El output de la sesión aparecerá aquí…');

    // Leaving the page and coming back keeps the output.
    view.fixture.destroy();
    const again = TestBed.createComponent(TarvoSessionComponent);
    again.detectChanges();
    expect(again.componentInstance.lineCount()).toBe(3);
    expect(bridge.listening()).toBe(1);

    [...(again.nativeElement as HTMLElement).querySelectorAll('button')]
      .find((b) => b.textContent?.includes('Limpiar'))!
      .click();
    expect(again.componentInstance.lineCount()).toBe(0);
  });

  it('a session that ended is shown by how it ended', async () => {
    const cases: Array<[object, string, boolean]> = [
      [
        { last_exit_code: 3, last_failed: true, last_cancelled: false },
        'Sesión fallida · código 3',
        true,
      ],
      [{ last_exit_code: null, last_failed: true, last_cancelled: false }, 'Sesión fallida', true],
      [
        { last_exit_code: 0, last_failed: false, last_cancelled: false },
        'Sesión terminada · código 0',
        false,
      ],
      [
        { last_exit_code: 143, last_failed: false, last_cancelled: true },
        'Sesión cancelada',
        false,
      ],
      [
        { last_exit_code: null, last_failed: false, last_cancelled: false },
        'Sin sesión activa',
        false,
      ],
    ];
    for (const [end, shown, failed] of cases) {
      const view = await render(
        new EventBridge().answer('get_session_state', { running: false, pid: null, ...end }),
      );
      expect(view.badge()).toBe(shown);
      expect(view.element.querySelector('.state')!.classList.contains('state--failed')).toBe(
        failed,
      );
    }
  });

  it('a double click on the start button starts one session', async () => {
    let answer!: (value: unknown) => void;
    const bridge = idleBridge().answer(
      'start_assistant_session',
      () => new Promise((resolve) => (answer = resolve)),
    );
    const view = await render(bridge);
    view.type('textarea', 'plan');
    view.button('Lanzar Claude Code').click();
    view.element.querySelector<HTMLButtonElement>('.page-header__actions button')!.click();
    answer({ session_id: 's', pid: 9 });
    await view.settle();
    expect(bridge.commands().filter((c) => c === 'start_assistant_session')).toHaveLength(1);
    expect(view.badge()).toBe('En curso · PID 9');
    expect(view.error()).toBeNull();
  });

  it('long lines wrap into rows of the terminal width, escape codes gone, dropped lines counted', async () => {
    const bridge = idleBridge();
    const view = await render(bridge);
    bridge.emit('assistant-output', { line: '\u001b[31mrojo\u001b[0m', stream: 'stderr' });
    bridge.emit('assistant-output', { line: 'x'.repeat(250), stream: 'stdout' });
    await new Promise((resolve) => setTimeout(resolve, 150));
    let seen: readonly { text: string; stderr: boolean }[] = [];
    view.page.rows$.subscribe((rows) => (seen = rows)).unsubscribe();
    expect(seen.map((r) => r.text)).toEqual([
      'rojo',
      'x'.repeat(120),
      'x'.repeat(120),
      'x'.repeat(10),
    ]);
    expect(seen[0].stderr).toBe(true);
  });

  it('when the oldest lines are dropped, their rows go and the rows left are those of the lines held', async () => {
    const bridge = idleBridge();
    const view = await render(bridge);
    const session = TestBed.inject(AssistantSessionService);
    let sent = 0;
    const batch = async (count: number) => {
      for (let i = 0; i < count; i++, sent++)
        bridge.emit('assistant-output', {
          line: sent % 7 === 0 ? `${sent} ${'palabra '.repeat(40)}` : String(sent),
          stream: sent % 5 === 0 ? 'stderr' : 'stdout',
        });
      await new Promise((resolve) => setTimeout(resolve, FLUSH_MS + 50));
    };
    const rows = () => {
      let seen: readonly TerminalRow[] = [];
      view.page.rows$.subscribe((r) => (seen = r)).unsubscribe();
      return seen.map((r) => `${r.stderr ? '!' : ' '}${r.text}`).join('\n');
    };
    const fresh = () => {
      let held: AssistantOutputLine[] = [];
      session.lines$.subscribe((l) => (held = l)).unsubscribe();
      const dropped = session.dropped();
      const header = dropped > 0 ? [{ text: `… ${dropped} líneas anteriores descartadas`, stderr: false }] : [];
      return wrapRows(held, { columns: 120 }, header)
        .map((r) => `${r.stderr ? '!' : ' '}${r.text}`)
        .join('\n');
    };

    for (const count of [60_000, 60_000, 30_000, 45_000]) {
      await batch(count);
      expect(rows()).toBe(fresh());
    }
    expect(session.dropped()).toBeGreaterThan(0);
    expect(view.page.lineCount() + session.dropped()).toBe(sent);
    expect(view.page.lineCount()).toBeLessThanOrEqual(MAX_LINES);
  });
});
