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

import { CycleContext, firstSet } from '../../core/cycle-context';
import { NativeBridgeService } from '../../core/native-bridge.service';
import { TestRunResult, rejectionText } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';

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
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './playwright-results.html',
  styleUrl: './playwright-results.css',
})
export class PlaywrightResultsComponent implements OnInit {
  private readonly bridge = inject(NativeBridgeService);
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly projectPath = input<string>('');
  readonly path = computed(() =>
    firstSet(this.projectPath(), this.query.get('projectPath'), this.cycle.projectPath()),
  );

  // Not the project's configured test command: the page reads Playwright's
  // JSON report, which `npm test` and the like do not print.
  readonly testCommand = signal(firstSet(this.query.get('testCommand'), DEFAULT_TEST_COMMAND));
  readonly running = signal(false);
  readonly result = signal<TestRunResult | null>(null);
  /** The text of a run the native side refused; shown instead of any summary. */
  readonly runError = signal<string | null>(null);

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

  async runTests(): Promise<void> {
    if (this.testCommand().trim() === '') return;
    this.running.set(true);
    this.result.set(null);
    this.runError.set(null);
    keepTestCommand(this.path(), this.testCommand());
    try {
      this.result.set(
        await this.bridge.invoke<TestRunResult>('run_playwright_tests', {
          projectPath: this.path(),
          testCommand: this.testCommand(),
        }),
      );
    } catch (error) {
      this.runError.set(rejectionText(error));
    } finally {
      this.running.set(false);
    }
  }

  async cancelTests(): Promise<void> {
    this.running.set(false);
    try {
      await this.bridge.invoke('cancel_test_run');
    } catch {
      // Nothing to report: the run goes on and answers later.
    }
  }

  clearResult(): void {
    this.result.set(null);
  }
}
