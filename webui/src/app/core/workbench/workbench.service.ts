import { DestroyRef, Injectable, inject, signal } from '@angular/core';

import { CycleContext } from '../cycle-context';
import { failureText } from '../failure-text';
import { NativeBridgeService } from '../native-bridge.service';
import { NotifyService } from '../notify.service';
import {
  AdrDraftInput,
  CommandRunResult,
  DraftsResult,
  ProjectConfig,
  ProjectDiff,
  ReqDraftInput,
  TestRunResult,
} from './records';

/** The text fields of a project configuration. */
export type ConfigTextField =
  'project_path' | 'stack' | 'build_command' | 'test_command' | 'run_command';

/** The two kinds of drafts the cycle writes. */
export type DraftKind = 'req' | 'adr';
interface DraftOf {
  req: ReqDraftInput;
  adr: AdrDraftInput;
}

const EMPTY_CONFIG: ProjectConfig = {
  project_path: '',
  stack: 'unknown',
  build_command: '',
  test_command: '',
  run_command: '',
};

/**
 * The development cycle's native work: the project's configuration, the build
 * check, the test run, the diff, the document template and the drafts. Each
 * cycle page provides its own, so what one page shows starts fresh with it.
 */
/** What the config page says of a path that names no folder. */
export function missingFolderText(path: string): string {
  return `La carpeta ${path} no existe`;
}

@Injectable()
export class WorkbenchService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);
  private readonly cycle = inject(CycleContext);
  /** The page that provided this has gone: a late answer shows no toast over another page. */
  private left = false;

  constructor() {
    inject(DestroyRef).onDestroy(() => (this.left = true));
  }

  // Project configuration.
  private readonly configValue = signal<ProjectConfig>({ ...EMPTY_CONFIG });
  private readonly detectingValue = signal(false);
  private readonly savingConfigValue = signal(false);
  private readonly configPathErrorValue = signal<string | null>(null);
  /** The last path the native side found to name no folder. */
  private missingFolder: string | null = null;
  /** Raised by each reset of the form. */
  private configGeneration = 0;
  private readonly configSaveErrorValue = signal<string | null>(null);
  readonly config = this.configValue.asReadonly();
  readonly detecting = this.detectingValue.asReadonly();
  readonly savingConfig = this.savingConfigValue.asReadonly();
  readonly configPathError = this.configPathErrorValue.asReadonly();
  readonly configSaveError = this.configSaveErrorValue.asReadonly();

  // Build check.
  private readonly checkingValue = signal(false);
  private readonly checkResultValue = signal<CommandRunResult | null>(null);
  readonly checking = this.checkingValue.asReadonly();
  readonly checkResult = this.checkResultValue.asReadonly();

  // Test run.
  private readonly testsRunningValue = signal(false);
  private readonly testResultValue = signal<TestRunResult | null>(null);
  private readonly testErrorValue = signal<string | null>(null);
  readonly testsRunning = this.testsRunningValue.asReadonly();
  readonly testResult = this.testResultValue.asReadonly();
  /** The text of a run the native side refused. */
  readonly testError = this.testErrorValue.asReadonly();

  // Diff.
  private readonly diffValue = signal<ProjectDiff | null>(null);
  private readonly diffLoadingValue = signal(false);
  private readonly diffErrorValue = signal<string | null>(null);
  readonly diff = this.diffValue.asReadonly();
  readonly diffLoading = this.diffLoadingValue.asReadonly();
  /** The text of a failed load; a failure is not an empty change list. */
  readonly diffError = this.diffErrorValue.asReadonly();

  // Document template.
  private readonly savingTemplateValue = signal(false);
  private readonly templateErrorValue = signal<string | null>(null);
  readonly savingTemplate = this.savingTemplateValue.asReadonly();
  readonly templateError = this.templateErrorValue.asReadonly();
  private readonly loadingTemplateValue = signal(false);
  /** Set while the project's saved template is read. */
  readonly loadingTemplate = this.loadingTemplateValue.asReadonly();

  /** Empties the form for a new cycle; a detection still on its way is not applied to it. */
  resetConfig(): void {
    this.configGeneration += 1;
    this.missingFolder = null;
    this.configValue.set({ ...EMPTY_CONFIG });
    this.configPathErrorValue.set(null);
    this.configSaveErrorValue.set(null);
  }

  setConfigField(field: ConfigTextField, value: string): void {
    this.configValue.update((config) => ({ ...config, [field]: value }));
  }

  /** The port as typed: the emptied field is null, anything else its number. */
  setConfigPort(text: string): void {
    const port = text === '' ? null : Number(text);
    this.configValue.update((config) => ({ ...config, port }));
  }

  /** Fills the configuration from the one saved for `path`, else from the stack its files show. */
  async detectStack(path: string): Promise<void> {
    if (path === '') return;
    const generation = this.configGeneration;
    this.detectingValue.set(true);
    try {
      const detected = await this.bridge.invoke('detect_project_stack', { projectPath: path });
      if (generation !== this.configGeneration) return;
      if (detected.folder_exists === false) {
        this.missingFolder = path;
        this.configPathErrorValue.set(missingFolderText(path));
      } else if (this.missingFolder !== null) {
        this.missingFolder = null;
        this.configPathErrorValue.set(null);
      }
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
        this.configValue.set(copy);
        this.tell('Configuración recuperada del tarvo anterior');
      } else {
        this.configValue.update((config) => ({
          ...config,
          stack: detected.stack,
          build_command: detected.build_command,
          test_command: detected.test_command,
          run_command: detected.run_command,
        }));
      }
    } catch {
      if (generation === this.configGeneration) this.setConfigField('stack', 'unknown');
    } finally {
      this.detectingValue.set(false);
    }
  }

  /** Asks for a folder; a chosen one becomes the project path and is detected. */
  async selectDirectory(): Promise<void> {
    let chosen: string | null;
    try {
      chosen = await this.bridge.invoke('select_project_directory');
    } catch {
      return;
    }
    if (typeof chosen === 'string' && chosen !== '') {
      this.setConfigField('project_path', chosen);
      await this.detectStack(chosen);
    }
  }

  /** Saves the configuration and makes it the cycle's project; true once saved. */
  async saveConfig(): Promise<boolean> {
    this.configSaveErrorValue.set(null);
    this.configPathErrorValue.set(null);
    // Blanks around a typed path are never part of a folder's name.
    const config = { ...this.configValue(), project_path: this.configValue().project_path.trim() };
    this.configValue.set(config);
    if (config.project_path === '') {
      this.configPathErrorValue.set('La ruta del proyecto es requerida');
      return false;
    }
    if (config.project_path === this.missingFolder) {
      this.configPathErrorValue.set(missingFolderText(config.project_path));
      return false;
    }
    this.savingConfigValue.set(true);
    try {
      await this.bridge.invoke('save_project_config', { config });
      this.cycle.setProject({
        projectPath: config.project_path,
        stack: config.stack,
        buildCommand: config.build_command,
        testCommand: config.test_command,
      });
      this.tell('Configuración del proyecto guardada');
      return true;
    } catch (error) {
      this.configSaveErrorValue.set(failureText(error));
      return false;
    } finally {
      this.savingConfigValue.set(false);
    }
  }

  /** Makes `key` the cycle's issue; its texts are fetched unless the cycle already has them. */
  takeIssue(key: string): void {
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

  /** Runs the build command in the project; true when it passed. A refusal reads as a failed run. */
  async runBuildCheck(projectPath: string, buildCommand: string): Promise<boolean> {
    this.checkResultValue.set(null);
    this.checkingValue.set(true);
    try {
      const result = await this.bridge.invoke('verify_project_env', { projectPath, buildCommand });
      this.checkResultValue.set(result);
      return result.ok;
    } catch (error) {
      this.checkResultValue.set({ ok: false, output: failureText(error), duration_ms: 0 });
      return false;
    } finally {
      this.checkingValue.set(false);
    }
  }

  /** Stops waiting for the check; the command itself runs on. */
  cancelBuildCheck(): void {
    this.checkingValue.set(false);
    this.bridge.invoke('cancel_build_check').catch(() => undefined);
  }

  /** Runs the tests with the command exactly as typed; a blank command runs nothing. */
  async runTests(projectPath: string, testCommand: string): Promise<void> {
    if (testCommand.trim() === '') return;
    this.testsRunningValue.set(true);
    this.testResultValue.set(null);
    this.testErrorValue.set(null);
    try {
      this.testResultValue.set(
        await this.bridge.invoke('run_playwright_tests', { projectPath, testCommand }),
      );
    } catch (error) {
      this.testErrorValue.set(failureText(error));
    } finally {
      this.testsRunningValue.set(false);
    }
  }

  /** Stops waiting for the run; the run itself goes on and answers later. */
  async cancelTests(): Promise<void> {
    this.testsRunningValue.set(false);
    try {
      await this.bridge.invoke('cancel_test_run');
    } catch {
      // Nothing to report.
    }
  }

  clearTestResult(): void {
    this.testResultValue.set(null);
  }

  /** Loads the project's changes; answers them, or null when the load failed. */
  async loadDiff(projectPath: string): Promise<ProjectDiff | null> {
    this.diffLoadingValue.set(true);
    try {
      const diff = await this.bridge.invoke('get_project_diff', { projectPath });
      this.diffErrorValue.set(null);
      this.diffValue.set(diff);
      return diff;
    } catch (error) {
      this.diffValue.set(null);
      this.diffErrorValue.set(failureText(error));
      return null;
    } finally {
      this.diffLoadingValue.set(false);
    }
  }

  private tell(text: string): void {
    if (!this.left) this.notify.info(text);
  }

  /** The project's saved template, or null when it has none or it cannot be read (the error says why). */
  async loadDocTemplate(projectPath: string): Promise<string | null> {
    if (projectPath === '') return null;
    this.templateErrorValue.set(null);
    this.loadingTemplateValue.set(true);
    try {
      const doc = await this.bridge.invoke('get_doc_template', { projectPath });
      return doc.found ? doc.content : null;
    } catch (error) {
      this.templateErrorValue.set(failureText(error));
      return null;
    } finally {
      this.loadingTemplateValue.set(false);
    }
  }

  /** Saves the cycle document template; a project folder is required. True once saved. */
  async saveDocTemplate(projectPath: string, content: string): Promise<boolean> {
    this.templateErrorValue.set(null);
    // Without a project the template would land below the program's own folder.
    if (projectPath === '') {
      this.templateErrorValue.set('La ruta del proyecto es requerida');
      return false;
    }
    this.savingTemplateValue.set(true);
    try {
      await this.bridge.invoke('save_doc_template', { projectPath, content });
      this.tell('Plantilla guardada');
      return true;
    } catch (error) {
      this.templateErrorValue.set(failureText(error));
      return false;
    } finally {
      this.savingTemplateValue.set(false);
    }
  }

  /** Asks for drafts of one kind; rejects with the native text. */
  generateDrafts<K extends DraftKind>(
    kind: K,
    prompt: string,
    projectPath: string,
  ): Promise<DraftsResult<DraftOf[K]>> {
    const args = { prompt, projectPath };
    return (
      kind === 'req'
        ? this.bridge.invoke('generate_req_drafts', args)
        : this.bridge.invoke('generate_adr_drafts', args)
    ) as Promise<DraftsResult<DraftOf[K]>>;
  }

  /** Writes the drafts of one kind into the project; rejects with the native text. */
  async persistDrafts<K extends DraftKind>(
    kind: K,
    drafts: Array<DraftOf[K]>,
    projectPath: string,
  ): Promise<void> {
    if (kind === 'req')
      await this.bridge.invoke('persist_req_drafts', {
        drafts: drafts as ReqDraftInput[],
        projectPath,
      });
    else
      await this.bridge.invoke('persist_adr_drafts', {
        drafts: drafts as AdrDraftInput[],
        projectPath,
      });
  }
}
