import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { CycleContext, cycleSetting, firstSet, projectPathFor } from '../../core/cycle-context';
import { NativeBridgeService } from '../../core/native-bridge.service';
import { NotifyService } from '../../core/notify.service';

import { VnButton } from '../../shared/button/button';
import { DEFAULT_TEMPLATE } from './spec-texts';

export { DEFAULT_TEMPLATE, applyTemplate } from './spec-texts';

export const TEMPLATE_VARIABLES = [
  '{{issue_key}}',
  '{{issue_title}}',
  '{{requirements_list}}',
  '{{adrs_list}}',
  '{{diff_summary}}',
  '{{test_results}}',
  '{{date}}',
];

/** Edits and saves the project's cycle document template. */
@Component({
  selector: 'app-doc-template',
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './doc-template.html',
  styleUrl: './specs.css',
})
export class DocTemplateComponent {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly projectPathInput = input<string>('', { alias: 'projectPath' });
  readonly projectPath = projectPathFor(this.projectPathInput);

  readonly templateContent = signal(DEFAULT_TEMPLATE);
  readonly saving = signal(false);
  readonly saveError = signal<string | null>(null);
  protected readonly variables = TEMPLATE_VARIABLES;

  restoreDefault(): void {
    this.templateContent.set(DEFAULT_TEMPLATE);
  }

  async save(): Promise<void> {
    this.saveError.set(null);
    // Without a project the template would land below the program's own folder.
    if (this.projectPath() === '') {
      this.saveError.set('La ruta del proyecto es requerida');
      return;
    }
    this.saving.set(true);
    try {
      await this.bridge.invoke('save_doc_template', {
        projectPath: this.projectPath(),
        content: this.templateContent(),
      });
      this.notify.info('Plantilla guardada');
    } catch (error) {
      this.saveError.set(failureText(error));
    } finally {
      this.saving.set(false);
    }
  }
}
