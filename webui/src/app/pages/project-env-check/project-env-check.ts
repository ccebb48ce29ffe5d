import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { RouterLink } from '@angular/router';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { cycleSetting, projectPathFor } from '../../core/cycle-context';
import { VnButton } from '../../shared/button/button';
import { VnScrollEnd } from '../../shared/scroll-end/scroll-end';

const LOG_TAIL = 3000;

/** Runs the project's build command once as a check before the implementation starts. */
@Component({
  selector: 'app-project-env-check',
  providers: [WorkbenchService],
  imports: [VnButton, RouterLink, VnScrollEnd],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './project-env-check.html',
  styleUrl: './project-env-check.css',
})
export class ProjectEnvCheckComponent {
  private readonly workbench = inject(WorkbenchService);

  readonly projectPath = input<string>('');
  readonly buildCommand = input<string>('');
  readonly verified = output<boolean>();

  readonly path = projectPathFor(this.projectPath);
  readonly command = cycleSetting('buildCommand', this.buildCommand);

  readonly checking = this.workbench.checking;
  readonly checkResult = this.workbench.checkResult;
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
    this.skipWarning.set(false);
    if (await this.workbench.runBuildCheck(this.path(), this.command())) this.verified.emit(true);
  }

  skip(): void {
    this.skipWarning.set(true);
    this.verified.emit(false);
  }

  cancel(): void {
    this.workbench.cancelBuildCheck();
  }
}
