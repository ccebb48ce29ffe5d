import { ChangeDetectionStrategy, Component, effect, inject, untracked } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormControl, FormGroup, ReactiveFormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { CycleContext, projectPathFor } from '../../core/cycle-context';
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
  imports: [VnButton, ReactiveFormsModule],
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
  /** The issue this cycle is for, if any. */
  private readonly cycle = inject(CycleContext);
  readonly issueKey = this.cycle.issueKey;
  readonly issueSummary = this.cycle.issueSummary;

  /** The fields as typed; the workbench's configuration stays the one source of their values. */
  readonly form = new FormGroup({
    project_path: new FormControl('', { nonNullable: true }),
    stack: new FormControl('unknown', { nonNullable: true }),
    build_command: new FormControl('', { nonNullable: true }),
    test_command: new FormControl('', { nonNullable: true }),
    run_command: new FormControl('', { nonNullable: true }),
    port: new FormControl<number | null>(null),
  });

  constructor() {
    // Detection and a recovered configuration change the fields without the user typing.
    effect(() => {
      const config = this.config();
      this.form.setValue(
        {
          project_path: config.project_path,
          stack: config.stack,
          build_command: config.build_command,
          test_command: config.test_command,
          run_command: config.run_command,
          port: config.port ?? null,
        },
        { emitEvent: false },
      );
    });
    const controls = this.form.controls;
    for (const field of [
      'project_path',
      'stack',
      'build_command',
      'test_command',
      'run_command',
    ] as const) {
      controls[field].valueChanges
        .pipe(takeUntilDestroyed())
        .subscribe((value) => this.set(field, value));
    }
    controls.port.valueChanges
      .pipe(takeUntilDestroyed())
      .subscribe((port) => this.workbench.setConfigPort(port === null ? '' : String(port)));

    // "Nuevo tarvo" while this page is shown starts over: the page stays, its form empties.
    const startedAt = this.cycle.started();
    effect(() => {
      if (this.cycle.started() !== startedAt) untracked(() => this.workbench.resetConfig());
    });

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
