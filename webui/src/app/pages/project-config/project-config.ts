import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { CycleContext, cycleSetting, firstSet, projectPathFor } from '../../core/cycle-context';
import { NativeBridgeService } from '../../core/native-bridge.service';
import { NotifyService } from '../../core/notify.service';
import { DetectedStack, ProjectConfig } from '../../core/workbench/records';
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
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './project-config.html',
  styleUrl: './project-config.css',
})
export class ProjectConfigComponent {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private readonly cycle = inject(CycleContext);

  protected readonly stacks = STACK_OPTIONS;

  readonly config = signal<ProjectConfig>({
    project_path: '',
    stack: 'unknown',
    build_command: '',
    test_command: '',
    run_command: '',
  });
  readonly saving = signal(false);
  readonly detecting = signal(false);
  readonly pathError = signal<string | null>(null);
  readonly saveError = signal<string | null>(null);

  constructor() {
    const query = inject(ActivatedRoute).snapshot.queryParamMap;
    const issueKey = query.get('issueKey') ?? '';
    if (issueKey !== '') this.takeIssue(issueKey);
    // A project already chosen in this cycle comes back with its saved configuration.
    const path = projectPathFor()();
    if (path !== '') {
      this.set('project_path', path);
      void this.detectStack(path.trim());
    }
  }

  set(field: TextField, value: string): void {
    this.config.update((config) => ({ ...config, [field]: value }));
  }

  setPort(input: HTMLInputElement): void {
    const port = input.value === '' ? null : Number(input.value);
    this.config.update((config) => ({ ...config, port }));
  }

  async selectDirectory(): Promise<void> {
    let chosen: unknown;
    try {
      chosen = await this.bridge.invoke('select_project_directory');
    } catch {
      return;
    }
    if (typeof chosen === 'string' && chosen !== '') {
      this.set('project_path', chosen);
      await this.detectStack(chosen);
    }
  }

  onPathBlur(): void {
    const path = this.config().project_path.trim();
    if (path !== '') void this.detectStack(path);
  }

  async detectStack(path: string): Promise<void> {
    if (path === '') return;
    this.detecting.set(true);
    try {
      const detected = await this.bridge.invoke('detect_project_stack', {
        projectPath: path,
      });
      const saved = detected.saved_config;
      if (saved) {
        const copy: ProjectConfig = {
          project_path: saved.project_path,
          stack: saved.stack,
          build_command: saved.build_command,
          test_command: saved.test_command,
          run_command: saved.run_command,
        };
        if (saved.port !== undefined && saved.port !== null) copy.port = saved.port;
        this.config.set(copy);
        this.notify.info('Configuración recuperada del tarvo anterior');
      } else {
        this.config.update((config) => ({
          ...config,
          stack: detected.stack,
          build_command: detected.build_command,
          test_command: detected.test_command,
          run_command: detected.run_command,
        }));
      }
    } catch {
      this.set('stack', 'unknown');
    } finally {
      this.detecting.set(false);
    }
  }

  async saveConfig(event?: Event): Promise<void> {
    event?.preventDefault();
    this.saveError.set(null);
    this.pathError.set(null);
    const config = this.config();
    if (config.project_path.trim() === '') {
      this.pathError.set('La ruta del proyecto es requerida');
      return;
    }
    this.saving.set(true);
    try {
      await this.bridge.invoke('save_project_config', { config });
      this.cycle.setProject({
        projectPath: config.project_path,
        stack: config.stack,
        buildCommand: config.build_command,
        testCommand: config.test_command,
      });
      this.notify.info('Configuración del proyecto guardada');
      await this.router.navigateByUrl('/tarvo/env-check');
    } catch (error) {
      this.saveError.set(failureText(error));
    } finally {
      this.saving.set(false);
    }
  }

  /** The key came from the issue page; its texts are fetched unless this cycle already has them. */
  private takeIssue(key: string): void {
    if (this.cycle.issueKey() === key && this.cycle.issueSummary() !== '') return;
    this.cycle.setIssue(key);
    this.bridge.invoke('fetch_jira_issue_detail', { key }).then(
      (detail) => {
        if (this.cycle.issueKey() !== key) return;
        const text = (value: unknown) => (typeof value === 'string' ? value : '');
        this.cycle.setIssue(key, text(detail?.summary), text(detail?.description));
      },
      () => {
        // Without Jira the cycle goes on with the key alone.
      },
    );
  }
}
