import { ChangeDetectionStrategy, Component, inject, input, signal } from '@angular/core';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { projectPathFor } from '../../core/cycle-context';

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
  providers: [WorkbenchService],
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './doc-template.html',
  styleUrl: './specs.css',
})
export class DocTemplateComponent {
  private readonly workbench = inject(WorkbenchService);

  readonly projectPathInput = input<string>('', { alias: 'projectPath' });
  readonly projectPath = projectPathFor(this.projectPathInput);

  readonly templateContent = signal(DEFAULT_TEMPLATE);
  readonly saving = this.workbench.savingTemplate;
  readonly saveError = this.workbench.templateError;
  protected readonly variables = TEMPLATE_VARIABLES;

  restoreDefault(): void {
    this.templateContent.set(DEFAULT_TEMPLATE);
  }

  async save(): Promise<void> {
    await this.workbench.saveDocTemplate(this.projectPath(), this.templateContent());
  }
}
