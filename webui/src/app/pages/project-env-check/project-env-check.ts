import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { ActivatedRoute, RouterLink } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { CycleContext, cycleSetting, firstSet, projectPathFor } from '../../core/cycle-context';
import { NativeBridgeService } from '../../core/native-bridge.service';
import { CommandRunResult } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';

const LOG_TAIL = 3000;

/** Runs the project's build command once as a check before the implementation starts. */
@Component({
  selector: 'app-project-env-check',
  imports: [VnButton, RouterLink],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './project-env-check.html',
  styleUrl: './project-env-check.css',
})
export class ProjectEnvCheckComponent {
  private readonly bridge = inject(NativeBridgeService);
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly projectPath = input<string>('');
  readonly buildCommand = input<string>('');
  readonly verified = output<boolean>();

  readonly path = projectPathFor(this.projectPath);
  readonly command = cycleSetting('buildCommand', this.buildCommand);

  readonly checking = signal(false);
  readonly checkResult = signal<CommandRunResult | null>(null);
  readonly skipWarning = signal(false);
  /** Set once the check passed or the user chose to go on: the next steps of the cycle show. */
  readonly canContinue = signal(false);

  readonly logTail = computed(() => {
    const output = this.checkResult()?.output ?? '';
    return output.length > LOG_TAIL ? output.slice(output.length - LOG_TAIL) : output;
  });

  constructor() {
    this.verified.subscribe(() => this.canContinue.set(true));
  }

  async runCheck(): Promise<void> {
    this.checkResult.set(null);
    this.skipWarning.set(false);
    this.checking.set(true);
    try {
      const result = await this.bridge.invoke('verify_project_env', {
        projectPath: this.path(),
        buildCommand: this.command(),
      });
      this.checkResult.set(result);
      if (result.ok) this.verified.emit(true);
    } catch (error) {
      this.checkResult.set({ ok: false, output: failureText(error), duration_ms: 0 });
    } finally {
      this.checking.set(false);
    }
  }

  skip(): void {
    this.skipWarning.set(true);
    this.verified.emit(false);
  }

  cancel(): void {
    this.checking.set(false);
    this.bridge.invoke('cancel_build_check').catch(() => undefined);
  }
}
