import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  Injector,
  afterNextRender,
  effect,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import {
  CdkFixedSizeVirtualScroll,
  CdkVirtualForOf,
  CdkVirtualScrollViewport,
} from '@angular/cdk/scrolling';
import { ActivatedRoute } from '@angular/router';
import { BehaviorSubject } from 'rxjs';

import { failureText } from '../../core/failure-text';
import { CycleContext, cycleSetting, firstSet, projectPathFor } from '../../core/cycle-context';
import { NativeBridgeService, UnlistenFn } from '../../core/native-bridge.service';
import { NotifyService } from '../../core/notify.service';
import { AssistantOutputLine, SessionStart, SessionState } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';

/** How often the page asks whether a running session has ended: no event marks the end. */
export const SESSION_POLL_MS = 1000;
/** Height of one output line in pixels; the virtual list needs it fixed. */
export const LINE_PX = 20;
/** The view takes in new lines at most this often: a flood costs ten renders a second, not sixty. */
export const FLUSH_MS = 100;
/** Closer to the end than this, the view counts as following new output. */
const FOLLOW_SLACK_PX = 2 * LINE_PX;

export const CANCEL_NOTICE =
  'Sesión cancelada. Claude Code no se detiene: sigue hasta terminar y su salida seguirá apareciendo aquí.';

export function planForIssue(key: string): string {
  return `Implementar los requisitos de la issue ${key}.\n\nSigue las instrucciones del CLAUDE.md del proyecto.`;
}

/** Writes a plan, runs Claude Code on it and shows the tool's output as it arrives. */
@Component({
  selector: 'app-tarvo-session',
  imports: [VnButton, CdkVirtualScrollViewport, CdkFixedSizeVirtualScroll, CdkVirtualForOf],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './tarvo-session.html',
  styleUrl: './tarvo-session.css',
})
export class TarvoSessionComponent {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);
  private readonly cycle = inject(CycleContext);
  private readonly injector = inject(Injector);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  protected readonly linePx = LINE_PX;
  private readonly viewport = viewChild(CdkVirtualScrollViewport);

  readonly sessionState = signal<SessionState>({ running: false });
  readonly launching = signal(false);
  readonly launchError = signal<string | null>(null);
  readonly plan = signal('');
  readonly projectPath = projectPathFor();

  /** Every line received, in order; the view renders only the visible slice of it. */
  private buffer: AssistantOutputLine[] = [];
  readonly lines$ = new BehaviorSubject<AssistantOutputLine[]>(this.buffer);
  /** Set once lines exist; the view's own list tracks how many. */
  readonly hasLines = signal(false);
  private flushPending = false;
  private following = true;

  private unlisten: UnlistenFn | null = null;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private destroyed = false;

  constructor() {
    // Scrolling only decides whether the view follows the end; it changes nothing shown.
    effect((onCleanup) => {
      const viewport = this.viewport();
      if (!viewport) return;
      const subscription = viewport.elementScrolled().subscribe(() => {
        this.following = viewport.measureScrollOffset('bottom') <= FOLLOW_SLACK_PX;
      });
      onCleanup(() => subscription.unsubscribe());
    });

    const issueKey = firstSet(this.query.get('issueKey'), this.cycle.issueKey());
    if (issueKey !== '') this.plan.set(planForIssue(issueKey));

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

  async start(): Promise<void> {
    const plan = this.plan();
    if (plan.trim() === '') {
      this.launchError.set('El plan no puede estar vacío');
      return;
    }
    const state = this.sessionState();
    if (state.running) {
      this.launchError.set(
        `Ya hay una sesión activa (PID ${state.pid}). Cancélala antes de lanzar una nueva.`,
      );
      return;
    }
    if (this.projectPath() === '') {
      this.launchError.set('La ruta del proyecto es requerida');
      return;
    }
    this.launchError.set(null);
    this.clear();
    this.launching.set(true);
    try {
      const started = await this.bridge.invoke('start_assistant_session', {
        plan,
        projectPath: this.projectPath(),
      });
      this.takeState({ running: true, pid: started.pid });
    } catch (error) {
      this.launchError.set(failureText(error));
    } finally {
      this.launching.set(false);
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

  clear(): void {
    this.buffer = [];
    this.lines$.next(this.buffer);
    this.hasLines.set(false);
    this.following = true;
  }

  /** How many lines the page holds. */
  lineCount(): number {
    return this.buffer.length;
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

  /** Lines may arrive far faster than anyone reads: the view takes them in batches. */
  private flush(): void {
    this.flushPending = false;
    if (this.destroyed) return;
    this.lines$.next(this.buffer);
    if (!this.hasLines()) this.hasLines.set(this.buffer.length > 0);
    if (!this.following) return;
    afterNextRender(
      () => {
        const viewport = this.viewport();
        if (viewport && this.following)
          viewport.elementRef.nativeElement.scrollTop = this.buffer.length * LINE_PX;
      },
      { injector: this.injector },
    );
  }

  private takeState(state: SessionState): void {
    this.sessionState.set(state);
    if (state.running) this.startPolling();
    else this.stopPolling();
  }

  private startPolling(): void {
    if (this.pollTimer !== null || this.destroyed) return;
    this.pollTimer = setInterval(() => {
      this.bridge.invoke('get_session_state').then(
        (state) => {
          if (!state.running && this.sessionState().running) this.takeState({ running: false });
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
