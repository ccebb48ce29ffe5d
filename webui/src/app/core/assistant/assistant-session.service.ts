import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { BehaviorSubject, Observable, Subject } from 'rxjs';

import { failureText } from '../failure-text';
import { NativeBridgeService, UnlistenFn } from '../native-bridge.service';
import { NotifyService } from '../notify.service';
import { AssistantOutputLine, SessionState } from '../workbench/records';
import { terminalText } from './terminal-text';

/** How often a running session is asked whether it ended: no event marks the end. */
export const SESSION_POLL_MS = 1000;
/** New lines are handed on at most this often: a flood costs ten renders a second, not sixty. */
export const FLUSH_MS = 100;

/** Most lines kept; older ones are dropped in chunks and counted. */
export const MAX_LINES = 100_000;
/** Most characters kept over all lines, so long lines cannot fill the memory either. */
export const MAX_CHARS = 8_000_000;

export const CANCEL_NOTICE =
  'Sesión cancelada. Claude Code y los procesos que inició se han detenido.';

/**
 * One Claude Code session as the session page drives it: the session's state
 * (asked when the page opens, then polled while it runs), its output lines
 * (received as events, cleaned, buffered, bounded and handed on in batches)
 * and the start and cancel intents. It lives as long as the application, so
 * the output stays while the user visits other pages.
 */
@Injectable({ providedIn: 'root' })
export class AssistantSessionService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);

  private readonly stateValue = signal<SessionState>({ running: false });
  private readonly launchingValue = signal(false);
  private readonly launchErrorValue = signal<string | null>(null);
  private readonly hasLinesValue = signal(false);
  private readonly droppedValue = signal(0);

  /** Whether a session runs, and its process. */
  readonly state = this.stateValue.asReadonly();
  /** Set while a start is on its way. */
  readonly launching = this.launchingValue.asReadonly();
  /** Why the last start was refused; null when it was not. */
  readonly launchError = this.launchErrorValue.asReadonly();
  /** Set once a batch of lines was handed on. */
  readonly hasLines = this.hasLinesValue.asReadonly();
  /** How many of the oldest lines were dropped to keep the output bounded. */
  readonly dropped = this.droppedValue.asReadonly();

  /** Every line received, in order: one growing array, handed on again after each batch. */
  private buffer: AssistantOutputLine[] = [];
  private bufferChars = 0;
  private readonly linesSubject = new BehaviorSubject<AssistantOutputLine[]>(this.buffer);
  private readonly flushedSubject = new Subject<void>();
  /** The buffer, emitted again after each batch (a virtual list renders only its visible slice). */
  readonly lines$: Observable<AssistantOutputLine[]> = this.linesSubject.asObservable();
  /** Fires after each batch was handed on. */
  readonly flushed$: Observable<void> = this.flushedSubject.asObservable();

  private flushPending = false;
  private unlisten: UnlistenFn | null = null;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private destroyed = false;

  constructor() {
    if (this.bridge.isDesktop) {
      this.bridge
        .listen<AssistantOutputLine>('assistant-output', (payload) => this.receive(payload))
        .then(
          (unlisten) => {
            if (this.destroyed) void unlisten();
            else this.unlisten = unlisten;
          },
          () => undefined,
        );
    }
    inject(DestroyRef).onDestroy(() => {
      this.destroyed = true;
      this.stopPolling();
      void this.unlisten?.();
      this.unlisten = null;
    });
  }

  /** Asks the session's state again, as the page does each time it opens. */
  refresh(): void {
    this.bridge.invoke('get_session_state').then(
      (state) => this.takeState(state),
      () => undefined,
    );
  }

  /** How many lines are held since the last clear. */
  lineCount(): number {
    return this.buffer.length;
  }

  /** Starts Claude Code on the plan in the project folder; refuses an empty plan or path, or a second session. */
  async start(plan: string, projectPath: string): Promise<void> {
    if (plan.trim() === '') {
      this.launchErrorValue.set('El plan no puede estar vacío');
      return;
    }
    // A second click while the first start is on its way starts nothing.
    if (this.launchingValue()) return;
    const state = this.stateValue();
    if (state.running) {
      this.launchErrorValue.set(
        `Ya hay una sesión activa (PID ${state.pid}). Cancélala antes de lanzar una nueva.`,
      );
      return;
    }
    if (projectPath === '') {
      this.launchErrorValue.set('La ruta del proyecto es requerida');
      return;
    }
    this.launchErrorValue.set(null);
    this.clear();
    this.launchingValue.set(true);
    try {
      const started = await this.bridge.invoke('start_assistant_session', { plan, projectPath });
      this.takeState({ running: true, pid: started.pid });
    } catch (error) {
      this.launchErrorValue.set(failureText(error));
    } finally {
      this.launchingValue.set(false);
    }
  }

  async cancel(): Promise<void> {
    try {
      await this.bridge.invoke('cancel_assistant_session');
      this.takeState({ running: false, last_cancelled: true, last_failed: false });
      this.notify.info(CANCEL_NOTICE);
    } catch (error) {
      this.notify.error(`Error al cancelar: ${failureText(error)}`);
    }
  }

  /** Forgets the lines received so far. */
  clear(): void {
    this.buffer = [];
    this.bufferChars = 0;
    this.droppedValue.set(0);
    this.linesSubject.next(this.buffer);
    this.hasLinesValue.set(false);
  }

  private receive(payload: AssistantOutputLine): void {
    if (!payload || typeof payload.line !== 'string') return;
    // A line cut on its way says how much of it was left out.
    const omitted = (payload as { omitted?: unknown }).omitted;
    const line = terminalText(payload.line, typeof omitted === 'number' ? omitted : 0);
    this.buffer.push({ line, stream: payload.stream === 'stderr' ? 'stderr' : 'stdout' });
    this.bufferChars += line.length;
    // Trimmed here only far past the bound: a flood between two batches stays bounded.
    if (this.buffer.length > 2 * MAX_LINES || this.bufferChars > 2 * MAX_CHARS) this.trim();
    if (this.flushPending) return;
    this.flushPending = true;
    setTimeout(() => this.flush(), FLUSH_MS);
  }

  private flush(): void {
    this.flushPending = false;
    if (this.destroyed) return;
    if (this.buffer.length > MAX_LINES || this.bufferChars > MAX_CHARS) this.trim();
    this.linesSubject.next(this.buffer);
    if (!this.hasLinesValue()) this.hasLinesValue.set(this.buffer.length > 0);
    this.flushedSubject.next();
  }

  /** Drops the oldest lines down to nine tenths of both bounds, so trimming is rare. */
  private trim(): void {
    const lineGoal = Math.floor(MAX_LINES * 0.9);
    const charGoal = Math.floor(MAX_CHARS * 0.9);
    let drop = Math.max(0, this.buffer.length - lineGoal);
    let chars = this.bufferChars;
    for (let i = 0; i < drop; i++) chars -= this.buffer[i].line.length;
    while (chars > charGoal && drop < this.buffer.length - 1)
      chars -= this.buffer[drop++].line.length;
    if (drop === 0) return;
    // A new array: whoever holds the old one sees the change.
    this.buffer = this.buffer.slice(drop);
    this.bufferChars = chars;
    this.droppedValue.update((count) => count + drop);
  }

  private takeState(state: SessionState): void {
    this.stateValue.set(state);
    if (state.running) this.startPolling();
    else this.stopPolling();
  }

  private startPolling(): void {
    if (this.pollTimer !== null || this.destroyed) return;
    this.pollTimer = setInterval(() => {
      this.bridge.invoke('get_session_state').then(
        (state) => {
          if (!state.running && this.stateValue().running) this.takeState(state);
        },
        () => undefined,
      );
    }, SESSION_POLL_MS);
  }

  private stopPolling(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }
}
