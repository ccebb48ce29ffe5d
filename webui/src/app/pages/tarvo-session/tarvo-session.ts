import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  computed,
  effect,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed, toObservable } from '@angular/core/rxjs-interop';
import { combineLatest, map } from 'rxjs';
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

/** Height of one output row in pixels; fixed, so the list knows every row's place without measuring. */
export const LINE_PX = 20;
/** Rows drawn above and below the visible ones. */
const BUFFER_ROWS = 20;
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
  imports: [ReactiveFormsModule, VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './tarvo-session.html',
  styleUrl: './tarvo-session.css',
})
export class TarvoSessionComponent {
  private readonly session = inject(AssistantSessionService);
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  private readonly view = viewChild<ElementRef<HTMLElement>>('view');
  private readonly spacer = viewChild<ElementRef<HTMLElement>>('spacer');
  private readonly rowsBox = viewChild<ElementRef<HTMLElement>>('rowsBox');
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
  /** The lines cut into rows of one terminal width: the list stays fixed-row and virtual while text wraps. */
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
  /** The rows the list draws from. */
  private shown: TerminalRow[] = [];

  constructor() {
    this.session.refresh();
    // The row width follows the terminal's width and its font: measured again on a resize and once the font loads.
    effect((onCleanup) => {
      const element = this.view()?.nativeElement;
      const probe = this.probe()?.nativeElement;
      const wideProbe = this.wideProbe()?.nativeElement;
      if (!element || !probe || !wideProbe) return;
      const measure = () => {
        const metrics = rowMetrics(
          element.clientWidth - 2 * TERMINAL_PADDING_PX,
          probe.getBoundingClientRect().width / PROBE_CHARS,
          wideProbe.getBoundingClientRect().width / PROBE_CHARS,
        );
        if (metrics) this.metrics.set(metrics);
        // A taller or shorter view shows other rows.
        this.paint(false);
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

    // A scroll draws the rows now in view, in the same task, and decides whether the view follows the end.
    effect((onCleanup) => {
      const element = this.view()?.nativeElement;
      if (!element) return;
      const onScroll = () => {
        // The page's own scroll to the end says nothing of the user, even when rows came in meanwhile.
        if (Math.abs(element.scrollTop - this.autoScrollTop) >= 1)
          this.following =
            element.scrollHeight - element.clientHeight - element.scrollTop <= FOLLOW_SLACK_PX;
        this.paint(false);
      };
      element.addEventListener('scroll', onScroll, { passive: true });
      this.paint(true);
      onCleanup(() => element.removeEventListener('scroll', onScroll));
    });

    const issueKey = firstSet(this.query.get('issueKey'), this.cycle.issueKey());
    if (issueKey !== '') this.plan.set(planForIssue(issueKey));

    // New rows are drawn, and followed, in the task that brought them: no frame shows the view moved but not filled.
    this.rows$.pipe(takeUntilDestroyed()).subscribe((rows) => {
      this.shown = rows;
      this.paint(true);
    });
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
    this.following = true;
    this.session.clear();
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

  /**
   * Draws the rows in view and a few around them: the spacer gives the list its
   * full height, the drawn rows sit at their own offset, and row elements are
   * reused. With `grown`, the list changed: its height is set again and, unless
   * the user scrolled up, the view goes to the end first.
   */
  private paint(grown: boolean): void {
    const view = this.view()?.nativeElement;
    const spacer = this.spacer()?.nativeElement;
    const box = this.rowsBox()?.nativeElement;
    if (!view || !spacer || !box) return;
    const rows = this.shown;
    if (grown) {
      spacer.style.height = `${rows.length * LINE_PX}px`;
      if (this.following) {
        view.scrollTop = rows.length * LINE_PX;
        this.autoScrollTop = view.scrollTop;
      }
    }
    const top = view.scrollTop;
    const start = Math.max(0, Math.floor(top / LINE_PX) - BUFFER_ROWS);
    const end = Math.min(rows.length, Math.ceil((top + view.clientHeight) / LINE_PX) + BUFFER_ROWS);
    box.style.transform = `translateY(${start * LINE_PX}px)`;
    const count = Math.max(0, end - start);
    while (box.childElementCount > count) box.lastElementChild!.remove();
    while (box.childElementCount < count) {
      const element = document.createElement('div');
      // The page's styles are scoped by the attribute Angular gives its own elements.
      for (const attribute of Array.from(box.attributes))
        if (attribute.name.startsWith('_ngcontent')) element.setAttribute(attribute.name, '');
      element.className = 'line';
      box.appendChild(element);
    }
    for (let i = 0; i < count; i++) {
      const element = box.children[i] as HTMLElement;
      const row = rows[start + i];
      if (element.textContent !== row.text) element.textContent = row.text;
      element.classList.toggle('line--stderr', row.stderr);
    }
  }
}
