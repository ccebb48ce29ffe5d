import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { BehaviorSubject, Observable, Subject } from 'rxjs';

import { failureText } from '../failure-text';
import { NativeBridgeService, UnlistenFn } from '../native-bridge.service';
import { NotifyService } from '../notify.service';
import { AssistantOutputLine, SessionState } from '../workbench/records';

/** How often a running session is asked whether it ended: no event marks the end. */
export const SESSION_POLL_MS = 1000;
/** New lines are handed on at most this often: a flood costs ten renders a second, not sixty. */
export const FLUSH_MS = 100;

export const CANCEL_NOTICE =
  'Sesión cancelada. Claude Code no se detiene: sigue hasta terminar y su salida seguirá apareciendo aquí.';

/**
 * One Claude Code session as the session page drives it: the session's state
 * (asked once, then polled while it runs), its output lines (received as
 * events, buffered and handed on in batches) and the start and cancel intents.
 * Provided by the page, so it listens exactly as long as the page lives.
 */
@Injectable()
export class AssistantSessionService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);

  private readonly stateValue = signal<SessionState>({ running: false });
  private readonly launchingValue = signal(false);
  private readonly launchErrorValue = signal<string | null>(null);
  private readonly hasLinesValue = signal(false);

  /** Whether a session runs, and its process. */
  readonly state = this.stateValue.asReadonly();
  /** Set while a start is on its way. */
  readonly launching = this.launchingValue.asReadonly();
  /** Why the last start was refused; null when it was not. */
  readonly launchError = this.launchErrorValue.asReadonly();
  /** Set once a batch of lines was handed on. */
  readonly hasLines = this.hasLinesValue.asReadonly();

  /** Every line received, in order: one growing array, handed on again after each batch. */
  private buffer: AssistantOutputLine[] = [];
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
    this.bridge.invoke('get_session_state').then(
      (state) => this.takeState(state),
      () => undefined,
    );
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

  /** How many lines were received since the last clear. */
  lineCount(): number {
    return this.buffer.length;
  }

  /** Starts Claude Code on the plan in the project folder; refuses an empty plan or path, or a second session. */
  async start(plan: string, projectPath: string): Promise<void> {
    if (plan.trim() === '') {
      this.launchErrorValue.set('El plan no puede estar vacío');
      return;
    }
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
      this.takeState({ running: false });
      this.notify.info(CANCEL_NOTICE);
    } catch (error) {
      this.notify.error(`Error al cancelar: ${failureText(error)}`);
    }
  }

  /** Forgets the lines received so far. */
  clear(): void {
    this.buffer = [];
    this.linesSubject.next(this.buffer);
    this.hasLinesValue.set(false);
  }

  private receive(payload: AssistantOutputLine): void {
    if (!payload || typeof payload.line !== 'string') return;
    this.buffer.push(
      payload.stream === 'stderr' || payload.stream === 'stdout'
        ? payload
        : { line: payload.line, stream: 'stdout' },
    );
    if (this.flushPending) return;
    this.flushPending = true;
    setTimeout(() => this.flush(), FLUSH_MS);
  }

  private flush(): void {
    this.flushPending = false;
    if (this.destroyed) return;
    this.linesSubject.next(this.buffer);
    if (!this.hasLinesValue()) this.hasLinesValue.set(this.buffer.length > 0);
    this.flushedSubject.next();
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
          if (!state.running && this.stateValue().running) this.takeState({ running: false });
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
