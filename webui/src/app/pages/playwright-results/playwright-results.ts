import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { ReactiveFormsModule } from '@angular/forms';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { CycleContext, firstSet, projectPathFor } from '../../core/cycle-context';
import { TestRunResult } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';
import { signalControl } from '../../shared/forms/signal-control';

export const DEFAULT_TEST_COMMAND = 'npx playwright test --reporter=json';

const ICONS: Readonly<Record<string, string>> = {
  passed: '✓',
  failed: '✗',
  skipped: '⊘',
  timedOut: '⏱',
};

export function statusIcon(status: string): string {
  return Object.hasOwn(ICONS, status) ? ICONS[status] : '•';
}

export type SummaryLook = 'timeout' | 'empty' | 'passed' | 'failed';

/** Which summary a report earns: a report without tests passes nothing. */
export function summaryLook(result: TestRunResult): SummaryLook {
  if (result.timed_out) return 'timeout';
  if (result.total === 0) return 'empty';
  return result.failed === 0 ? 'passed' : 'failed';
}

/** Runs the project's tests and shows one row per test. */
@Component({
  selector: 'app-playwright-results',
  providers: [WorkbenchService],
  imports: [ReactiveFormsModule, VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './playwright-results.html',
  styleUrl: './playwright-results.css',
})
export class PlaywrightResultsComponent {
  private readonly workbench = inject(WorkbenchService);
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly projectPath = input<string>('');
  readonly path = projectPathFor(this.projectPath);

  readonly testCommand = signal(
    firstSet(this.query.get('testCommand'), this.cycle.testCommand(), DEFAULT_TEST_COMMAND),
  );
  readonly testCommandControl = signalControl(this.testCommand);
  readonly running = this.workbench.testsRunning;
  readonly result = this.workbench.testResult;
  /** The text of a run the native side refused; shown instead of any summary. */
  readonly runError = this.workbench.testError;

  readonly look = computed(() => {
    const result = this.result();
    return result ? summaryLook(result) : null;
  });
  readonly noSuite = computed(() => {
    const result = this.result();
    return (
      result !== null && !result.playwright_available && this.testCommand().includes('playwright')
    );
  });
  readonly notStarted = computed(() => {
    const result = this.result();
    return (
      result !== null && !result.playwright_available && !this.testCommand().includes('playwright')
    );
  });

  protected readonly statusIcon = statusIcon;

  runTests(): Promise<void> {
    return this.workbench.runTests(this.path(), this.testCommand());
  }

  cancelTests(): Promise<void> {
    return this.workbench.cancelTests();
  }

  clearResult(): void {
    this.workbench.clearTestResult();
  }
}
