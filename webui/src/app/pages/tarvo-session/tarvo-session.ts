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
import {
  RowMetrics,
  TerminalRow,
  rowMetrics,
  wrapRows,
} from '../../core/assistant/terminal-text';
import { AssistantOutputLine } from '../../core/workbench/records';
import { CycleContext, firstSet, projectPathFor } from '../../core/cycle-context';
import { VnButton } from '../../shared/button/button';
import { signalControl } from '../../shared/forms/signal-control';

/** Height of one output line in pixels; the virtual list needs it fixed. */
export const LINE_PX = 20;
/** Row width until the terminal could be measured. */
const DEFAULT_METRICS: RowMetrics = { columns: 120, wide: 2 };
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

/** The first row once old lines were dropped. */
function droppedRow(count: number): TerminalRow {
  return { text: `… ${count} líneas anteriores descartadas`, stderr: false };
}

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
  private readonly wideProbe = viewChild<ElementRef<HTMLElement>>('wideProbe');
  /** How much text fits on one row of the terminal, as its font draws it. */
  private readonly metrics = signal(DEFAULT_METRICS, {
    equal: (a, b) => a.columns === b.columns && a.wide === b.wide,
  });

  readonly sessionState = this.session.state;
  readonly launching = this.session.launching;
  readonly launchError = this.session.launchError;
  readonly hasLines = this.session.hasLines;
  readonly dropped = this.session.dropped;
  /** The lines cut into rows of one terminal width: the list stays fixed-size and virtual while text wraps. */
  readonly rows$ = combineLatest([this.session.lines$, toObservable(this.metrics)]).pipe(
    map(([lines, metrics]) => this.rowsFor(lines, metrics)),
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
  private built: {
    source: AssistantOutputLine[] | null;
    count: number;
    metrics: RowMetrics | null;
    dropped: number;
  } = { source: null, count: 0, metrics: null, dropped: 0 };
  /** How many rows each held line takes, oldest first. */
  private rowsPerLine: number[] = [];
  private rows: TerminalRow[] = [];

  constructor() {
    this.session.refresh();
    // The row width follows the terminal's width and its font: measured again on a resize and once the font loads.
    effect((onCleanup) => {
      const viewport = this.viewport();
      const probe = this.probe()?.nativeElement;
      const wideProbe = this.wideProbe()?.nativeElement;
      if (!viewport || !probe || !wideProbe) return;
      const element = viewport.elementRef.nativeElement;
      const measure = () => {
        const metrics = rowMetrics(
          element.clientWidth - 2 * TERMINAL_PADDING_PX,
          probe.getBoundingClientRect().width / PROBE_CHARS,
          wideProbe.getBoundingClientRect().width / PROBE_CHARS,
        );
        if (metrics) this.metrics.set(metrics);
      };
      measure();
      let stopped = false;
      void document.fonts?.ready.then(() => stopped || measure());
      if (typeof ResizeObserver === 'undefined') {
        onCleanup(() => (stopped = true));
        return;
      }
      const observer = new ResizeObserver(measure);
      observer.observe(element);
      observer.observe(probe);
      observer.observe(wideProbe);
      onCleanup(() => {
        stopped = true;
        observer.disconnect();
      });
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

  /**
   * Adds the rows of new lines. When the oldest lines were dropped, their rows
   * go too; a cleared buffer or a new width builds the rows again.
   */
  private rowsFor(lines: AssistantOutputLine[], metrics: RowMetrics): TerminalRow[] {
    const built = this.built;
    const dropped = this.session.dropped();
    const gone = dropped - built.dropped;
    if (built.source !== lines || built.metrics !== metrics) {
      const trimmed =
        built.metrics === metrics && gone > 0 && gone <= built.count && lines.length >= built.count - gone;
      if (trimmed) {
        let rowsGone = 0;
        for (let i = 0; i < gone; i++) rowsGone += this.rowsPerLine[i];
        const first = built.dropped > 0 ? 1 : 0;
        this.rows = this.rows.slice(first + rowsGone);
        this.rowsPerLine = this.rowsPerLine.slice(gone);
        this.rows.unshift(droppedRow(dropped));
        this.built = { source: lines, count: built.count - gone, metrics, dropped };
      } else {
        this.rows = dropped > 0 ? [droppedRow(dropped)] : [];
        this.rowsPerLine = [];
        this.built = { source: lines, count: 0, metrics, dropped };
      }
    }
    for (let i = this.built.count; i < lines.length; i++) {
      const before = this.rows.length;
      wrapRows([lines[i]], metrics, this.rows);
      this.rowsPerLine.push(this.rows.length - before);
    }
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
