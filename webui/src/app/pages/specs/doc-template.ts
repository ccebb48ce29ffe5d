import { ChangeDetectionStrategy, Component, inject, input } from '@angular/core';
import { FormControl, ReactiveFormsModule } from '@angular/forms';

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
  imports: [VnButton, ReactiveFormsModule],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './doc-template.html',
  styleUrl: './specs.css',
})
export class DocTemplateComponent {
  private readonly workbench = inject(WorkbenchService);

  readonly projectPathInput = input<string>('', { alias: 'projectPath' });
  readonly projectPath = projectPathFor(this.projectPathInput);

  readonly templateContent = new FormControl(DEFAULT_TEMPLATE, { nonNullable: true });
  readonly saving = this.workbench.savingTemplate;
  readonly loading = this.workbench.loadingTemplate;
  readonly saveError = this.workbench.templateError;
  protected readonly variables = TEMPLATE_VARIABLES;

  constructor() {
    // The project's own template, when it has one, is what the user edits: saving never replaces it unseen.
    void this.workbench.loadDocTemplate(this.projectPath()).then((saved) => {
      if (saved !== null && !this.templateContent.dirty) this.templateContent.setValue(saved);
    });
  }

  restoreDefault(): void {
    this.templateContent.setValue(DEFAULT_TEMPLATE);
    this.templateContent.markAsDirty();
  }

  async save(): Promise<void> {
    await this.workbench.saveDocTemplate(this.projectPath(), this.templateContent.value);
  }
}
