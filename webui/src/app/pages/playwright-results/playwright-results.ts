import {
  ChangeDetectionStrategy,
  Component,
  OnInit,
  computed,
  inject,
  input,
  signal,
} from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { ReactiveFormsModule } from '@angular/forms';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { firstSet, projectPathFor } from '../../core/cycle-context';
import { TestRunResult } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';
import { signalControl } from '../../shared/forms/signal-control';

export const DEFAULT_TEST_COMMAND = 'npx playwright test --reporter=json';

/** Local storage entry holding the test command last run per project path. */
export const TEST_COMMANDS_STORAGE_KEY = 'tarvo_test_commands';

function keptCommands(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(
      globalThis.localStorage?.getItem(TEST_COMMANDS_STORAGE_KEY) ?? '{}',
    );
    return parsed && typeof parsed === 'object' ? (parsed as Record<string, string>) : {};
  } catch {
    return {};
  }
}

/** The command last run for this project, if any. */
export function keptTestCommand(projectPath: string): string | null {
  const kept = keptCommands()[projectPath];
  return typeof kept === 'string' ? kept : null;
}

function keepTestCommand(projectPath: string, command: string): void {
  try {
    const kept = keptCommands();
    kept[projectPath] = command;
    globalThis.localStorage?.setItem(TEST_COMMANDS_STORAGE_KEY, JSON.stringify(kept));
  } catch {
    // Storage refused: the command is simply not remembered.
  }
}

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
export class PlaywrightResultsComponent implements OnInit {
  private readonly workbench = inject(WorkbenchService);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly projectPath = input<string>('');
  readonly path = projectPathFor(this.projectPath);

  // Not the project's configured test command: the page reads Playwright's
  // JSON report, which `npm test` and the like do not print.
  readonly testCommand = signal(firstSet(this.query.get('testCommand'), DEFAULT_TEST_COMMAND));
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

  ngOnInit(): void {
    if (this.query.get('testCommand')) return;
    const kept = keptTestCommand(this.path());
    if (kept !== null && kept.trim() !== '') this.testCommand.set(kept);
  }

  runTests(): Promise<void> {
    if (this.testCommand().trim() !== '') keepTestCommand(this.path(), this.testCommand());
    return this.workbench.runTests(this.path(), this.testCommand());
  }

  cancelTests(): Promise<void> {
    return this.workbench.cancelTests();
  }

  clearResult(): void {
    this.workbench.clearTestResult();
  }
}
