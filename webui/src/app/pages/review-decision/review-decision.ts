import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  Injector,
  afterNextRender,
  computed,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { ReactiveFormsModule } from '@angular/forms';

import { VnButton } from '../../shared/button/button';
import { signalControl } from '../../shared/forms/signal-control';

export type ReviewDecision =
  | { decision: 'approved'; iteration: number; approvedWithFailedTests: boolean }
  | { decision: 'corrections-requested'; corrections: string; iteration: number };

export const MAX_ITERATIONS = 3;

/** A whole number from the address, or undefined when it holds none. */
function queryNumber(text: string | null): number | undefined {
  if (text === null || !/^\d+$/.test(text)) return undefined;
  return Number(text);
}

/** The decision on one implementation iteration: approve it, or ask for corrections. */
@Component({
  selector: 'app-review-decision',
  imports: [ReactiveFormsModule, VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'onEscape()' },
  templateUrl: './review-decision.html',
  styleUrl: './review-decision.css',
})
export class ReviewDecisionComponent {
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;
  private readonly injector = inject(Injector);

  readonly iteration = input<number | undefined>(undefined);
  readonly failedTestsCount = input<number | undefined>(undefined);
  readonly decisionMade = output<ReviewDecision>();

  readonly currentIteration = computed(
    () => this.iteration() ?? queryNumber(this.query.get('iteration')) ?? 1,
  );
  readonly failedTests = computed(
    () => this.failedTestsCount() ?? queryNumber(this.query.get('failedTestsCount')) ?? 0,
  );
  protected readonly maxIterations = MAX_ITERATIONS;

  readonly showCorrections = signal(false);
  readonly showFailedConfirm = signal(false);
  readonly showIterationWarning = signal(false);
  readonly correctionsError = signal<string | null>(null);
  readonly corrections = signal('');

  readonly correctionsControl = signalControl(this.corrections);
  private readonly approveButton = viewChild('approveBtn', { read: ElementRef });
  private readonly confirmBox = viewChild<ElementRef<HTMLElement>>('confirm');
  private readonly correctionsArea = viewChild<ElementRef<HTMLTextAreaElement>>('correctionsArea');

  approve(): void {
    if (this.failedTests() > 0) {
      this.showFailedConfirm.set(true);
      this.afterRender(() => this.confirmBox()?.nativeElement.querySelector('button')?.focus());
    } else {
      this.decisionMade.emit({
        decision: 'approved',
        iteration: this.currentIteration(),
        approvedWithFailedTests: false,
      });
    }
  }

  approveWithFailures(): void {
    this.closeConfirm();
    this.decisionMade.emit({
      decision: 'approved',
      iteration: this.currentIteration(),
      approvedWithFailedTests: true,
    });
  }

  closeConfirm(): void {
    this.showFailedConfirm.set(false);
    this.afterRender(() => this.approveButton()?.nativeElement.querySelector('button')?.focus());
  }

  /** Escape anywhere closes the confirmation, as it closes dialogs. */
  onEscape(): void {
    if (this.showFailedConfirm()) this.closeConfirm();
  }

  /** The confirmation keeps the focus while open. */
  onConfirmKey(event: KeyboardEvent): void {
    if (event.key !== 'Tab') return;
    const buttons = Array.from(this.confirmBox()?.nativeElement.querySelectorAll('button') ?? []);
    if (buttons.length === 0) return;
    const first = buttons[0];
    const last = buttons[buttons.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  requestCorrections(): void {
    if (this.currentIteration() >= MAX_ITERATIONS) {
      this.showIterationWarning.set(true);
      return;
    }
    this.openCorrections();
  }

  continueAnyway(): void {
    this.openCorrections();
  }

  submitCorrections(): void {
    const text = this.corrections();
    if (text.trim() === '') {
      this.correctionsError.set('Las instrucciones de corrección son requeridas');
      return;
    }
    this.correctionsError.set(null);
    this.decisionMade.emit({
      decision: 'corrections-requested',
      corrections: text,
      iteration: this.currentIteration(),
    });
    this.corrections.set('');
    this.showCorrections.set(false);
  }

  cancelCorrections(): void {
    this.showCorrections.set(false);
    this.correctionsError.set(null);
    this.corrections.set('');
  }

  private openCorrections(): void {
    this.showIterationWarning.set(false);
    this.showCorrections.set(true);
    this.afterRender(() => this.correctionsArea()?.nativeElement.focus());
  }

  private afterRender(action: () => void): void {
    afterNextRender(action, { injector: this.injector });
  }
}
