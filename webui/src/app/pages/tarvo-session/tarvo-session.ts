import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  Injector,
  afterNextRender,
  computed,
  effect,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { combineLatest, map } from 'rxjs';
import {
  CdkFixedSizeVirtualScroll,
  CdkVirtualForOf,
  CdkVirtualScrollViewport,
} from '@angular/cdk/scrolling';
import { ActivatedRoute } from '@angular/router';
import { ReactiveFormsModule } from '@angular/forms';

import { AssistantSessionService } from '../../core/assistant/assistant-session.service';
import { TerminalRow, wrapRows } from '../../core/assistant/terminal-text';
import { AssistantOutputLine } from '../../core/workbench/records';
import { CycleContext, firstSet, projectPathFor } from '../../core/cycle-context';
import { VnButton } from '../../shared/button/button';
import { signalControl } from '../../shared/forms/signal-control';

/** Height of one output line in pixels; the virtual list needs it fixed. */
export const LINE_PX = 20;
/** Row width in characters until the terminal could be measured. */
const DEFAULT_COLUMNS = 120;
/** Closer to the end than this, the view counts as following new output. */
const FOLLOW_SLACK_PX = 2 * LINE_PX;

/** Characters in the hidden probe that measures one character's width. */
const PROBE_CHARS = 10;
/** The rows' left and right padding. */
const TERMINAL_PADDING_PX = 12;

export {
  CANCEL_NOTICE,
  FLUSH_MS,
  SESSION_POLL_MS,
} from '../../core/assistant/assistant-session.service';

export function planForIssue(key: string): string {
  return `Implementar los requisitos de la issue ${key}.\n\nSigue las instrucciones del CLAUDE.md del proyecto.`;
}

/** Writes a plan, runs Claude Code on it and shows the tool's output as it arrives. */
@Component({
  selector: 'app-tarvo-session',
  imports: [
    ReactiveFormsModule,
    VnButton,
    CdkVirtualScrollViewport,
    CdkFixedSizeVirtualScroll,
    CdkVirtualForOf,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './tarvo-session.html',
  styleUrl: './tarvo-session.css',
})
export class TarvoSessionComponent {
  private readonly session = inject(AssistantSessionService);
  private readonly cycle = inject(CycleContext);
  private readonly injector = inject(Injector);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  protected readonly linePx = LINE_PX;
  private readonly viewport = viewChild(CdkVirtualScrollViewport);
  private readonly probe = viewChild<ElementRef<HTMLElement>>('probe');
  /** How many characters fit on one row of the terminal. */
  private readonly columns = signal(DEFAULT_COLUMNS);

  readonly sessionState = this.session.state;
  readonly launching = this.session.launching;
  readonly launchError = this.session.launchError;
  readonly hasLines = this.session.hasLines;
  readonly dropped = this.session.dropped;
  /** The lines cut into rows of one terminal width: the list stays fixed-size and virtual while text wraps. */
  readonly rows$ = combineLatest([this.session.lines$, toObservable(this.columns)]).pipe(
    map(([lines, columns]) => this.rowsFor(lines, columns)),
  );
  readonly ended = computed(() => {
    const state = this.sessionState();
    if (state.running) return null;
    if (state.last_cancelled) return { text: 'Sesión cancelada', failed: false };
    if (state.last_failed)
      return {
        text:
          state.last_exit_code != null
            ? `Sesión fallida · código ${state.last_exit_code}`
            : 'Sesión fallida',
        failed: true,
      };
    if (state.last_exit_code != null)
      return { text: `Sesión terminada · código ${state.last_exit_code}`, failed: false };
    return null;
  });
  readonly plan = signal('');
  readonly planControl = signalControl(this.plan);
  readonly projectPath = projectPathFor();

  private following = true;
  /** Where the page last scrolled the view by itself. */
  private autoScrollTop = -1;
  private built: { source: AssistantOutputLine[] | null; count: number; columns: number } = {
    source: null,
    count: 0,
    columns: 0,
  };
  private rows: TerminalRow[] = [];

  constructor() {
    this.session.refresh();
    // The row width follows the terminal's width.
    effect((onCleanup) => {
      const viewport = this.viewport();
      const probe = this.probe()?.nativeElement;
      if (!viewport || !probe) return;
      const element = viewport.elementRef.nativeElement;
      const measure = () => {
        const charPx = probe.getBoundingClientRect().width / PROBE_CHARS;
        const width = element.clientWidth - 2 * TERMINAL_PADDING_PX;
        if (charPx > 0 && width > 0) this.columns.set(Math.max(20, Math.floor(width / charPx)));
      };
      measure();
      if (typeof ResizeObserver === 'undefined') return;
      const observer = new ResizeObserver(measure);
      observer.observe(element);
      onCleanup(() => observer.disconnect());
    });

    // Scrolling only decides whether the view follows the end; it changes nothing shown.
    effect((onCleanup) => {
      const viewport = this.viewport();
      if (!viewport) return;
      const subscription = viewport.elementScrolled().subscribe(() => {
        // The page's own scroll to the end says nothing of the user, even when rows came in meanwhile.
        if (Math.abs(viewport.measureScrollOffset('top') - this.autoScrollTop) < 1) return;
        this.following = viewport.measureScrollOffset('bottom') <= FOLLOW_SLACK_PX;
      });
      onCleanup(() => subscription.unsubscribe());
    });

    const issueKey = firstSet(this.query.get('issueKey'), this.cycle.issueKey());
    if (issueKey !== '') this.plan.set(planForIssue(issueKey));

    this.session.flushed$.pipe(takeUntilDestroyed()).subscribe(() => this.follow());
  }

  start(): Promise<void> {
    if (this.plan().trim() !== '' && !this.sessionState().running && this.projectPath() !== '')
      this.following = true;
    return this.session.start(this.plan(), this.projectPath());
  }

  cancel(): Promise<void> {
    return this.session.cancel();
  }

  clear(): void {
    this.session.clear();
    this.following = true;
  }

  /** Adds the rows of new lines; a trimmed or cleared buffer or a new width builds them again. */
  private rowsFor(lines: AssistantOutputLine[], columns: number): TerminalRow[] {
    const built = this.built;
    if (built.source !== lines || built.columns !== columns || lines.length < built.count) {
      this.rows = [];
      const dropped = this.session.dropped();
      if (dropped > 0)
        this.rows.push({ text: `… ${dropped} líneas anteriores descartadas`, stderr: false });
      this.built = { source: lines, count: 0, columns };
    }
    wrapRows(lines.slice(this.built.count), columns, this.rows);
    this.built.count = lines.length;
    return this.rows;
  }

  /** How many lines the page holds. */
  lineCount(): number {
    return this.session.lineCount();
  }

  /** Keeps the newest line in view unless the user scrolled up. */
  private follow(): void {
    if (!this.following) return;
    afterNextRender(
      () => {
        const viewport = this.viewport();
        if (viewport && this.following) {
          const element = viewport.elementRef.nativeElement;
          element.scrollTop = this.rows.length * LINE_PX;
          this.autoScrollTop = element.scrollTop;
        }
      },
      { injector: this.injector },
    );
  }
}
