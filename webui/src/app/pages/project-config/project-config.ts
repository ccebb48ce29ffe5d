import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { projectPathFor } from '../../core/cycle-context';
import { VnButton } from '../../shared/button/button';

export const STACK_OPTIONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'spring-boot', label: 'Spring Boot' },
  { value: 'angular', label: 'Angular' },
  { value: 'python', label: 'Python' },
  { value: 'nodejs', label: 'Node.js' },
  { value: 'nextjs', label: 'Next.js' },
  { value: 'docker-compose', label: 'Docker Compose' },
  { value: 'unknown', label: 'Stack personalizado' },
];

type TextField = 'project_path' | 'build_command' | 'test_command' | 'run_command' | 'stack';

/** Ties a local project folder to the cycle: stack, build, test and start commands, port. */
@Component({
  selector: 'app-project-config',
  providers: [WorkbenchService],
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './project-config.html',
  styleUrl: './project-config.css',
})
export class ProjectConfigComponent {
  private readonly workbench = inject(WorkbenchService);
  private readonly router = inject(Router);

  protected readonly stacks = STACK_OPTIONS;

  readonly config = this.workbench.config;
  readonly saving = this.workbench.savingConfig;
  readonly detecting = this.workbench.detecting;
  readonly pathError = this.workbench.configPathError;
  readonly saveError = this.workbench.configSaveError;

  constructor() {
    const query = inject(ActivatedRoute).snapshot.queryParamMap;
    const issueKey = query.get('issueKey') ?? '';
    if (issueKey !== '') this.workbench.takeIssue(issueKey);
    // A project already chosen in this cycle comes back with its saved configuration.
    const path = projectPathFor()();
    if (path !== '') {
      this.set('project_path', path);
      void this.workbench.detectStack(path.trim());
    }
  }

  set(field: TextField, value: string): void {
    this.workbench.setConfigField(field, value);
  }

  setPort(input: HTMLInputElement): void {
    this.workbench.setConfigPort(input.value);
  }

  selectDirectory(): Promise<void> {
    return this.workbench.selectDirectory();
  }

  onPathBlur(): void {
    const path = this.config().project_path.trim();
    if (path !== '') void this.workbench.detectStack(path);
  }

  async saveConfig(event?: Event): Promise<void> {
    event?.preventDefault();
    if (await this.workbench.saveConfig()) await this.router.navigateByUrl('/tarvo/env-check');
  }
}
