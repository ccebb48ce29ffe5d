import {
  ChangeDetectionStrategy,
  Component,
  Injector,
  afterNextRender,
  effect,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import {
  CdkFixedSizeVirtualScroll,
  CdkVirtualForOf,
  CdkVirtualScrollViewport,
} from '@angular/cdk/scrolling';
import { ActivatedRoute } from '@angular/router';

import { AssistantSessionService } from '../../core/assistant/assistant-session.service';
import { CycleContext, firstSet, projectPathFor } from '../../core/cycle-context';
import { VnButton } from '../../shared/button/button';

/** Height of one output line in pixels; the virtual list needs it fixed. */
export const LINE_PX = 20;
/** Closer to the end than this, the view counts as following new output. */
const FOLLOW_SLACK_PX = 2 * LINE_PX;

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
  providers: [AssistantSessionService],
  imports: [VnButton, CdkVirtualScrollViewport, CdkFixedSizeVirtualScroll, CdkVirtualForOf],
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

  readonly sessionState = this.session.state;
  readonly launching = this.session.launching;
  readonly launchError = this.session.launchError;
  readonly hasLines = this.session.hasLines;
  readonly lines$ = this.session.lines$;
  readonly plan = signal('');
  readonly projectPath = projectPathFor();

  private following = true;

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
        if (viewport && this.following)
          viewport.elementRef.nativeElement.scrollTop = this.lineCount() * LINE_PX;
      },
      { injector: this.injector },
    );
  }
}
