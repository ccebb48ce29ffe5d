import { ChangeDetectionStrategy, Component, computed, input, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { ReactiveFormsModule } from '@angular/forms';

import { ReqDraftInput } from '../../core/workbench/records';
import { WorkbenchService } from '../../core/workbench/workbench.service';
import { signalControl } from '../../shared/forms/signal-control';
import { DraftPage } from './draft-page';
import { DraftBoard, DraftSkill } from './drafts';
import { cycleSetting, projectPathFor } from '../../core/cycle-context';
import { cycleIssue } from './spec-issue';
import { SpecIssue, reqPrompt } from './spec-texts';

export const TYPE_OPTIONS = [
  { value: 'functional', label: 'RF — Funcional' },
  { value: 'non-functional', label: 'RNF — No funcional' },
  { value: 'restriction', label: 'RES — Restricción' },
];
export const PRIORITY_OPTIONS = [
  { value: 'high', label: 'Alta' },
  { value: 'medium', label: 'Media' },
  { value: 'low', label: 'Baja' },
];

const REQ_SKILL: DraftSkill<ReqDraftInput> = {
  command: 'req',
  heading: 'Generar requisitos desde issue',
  draftsHeading: 'Borradores generados',
  missingIssueHint: 'Selecciona una issue antes de generar',
  kind: 'req',
  choices: [
    { field: 'type', name: 'Tipo', options: TYPE_OPTIONS },
    { field: 'priority', name: 'Prioridad', options: PRIORITY_OPTIONS },
  ],
  areas: [{ field: 'description', name: 'Descripción', rows: 3 }],
  generationFailed: (text) =>
    /claude|Claude/.test(text)
      ? 'Claude Code no disponible. Puedes crear los requisitos manualmente.'
      : `Error: ${text}`,
  saved: (count) => `${count} requisito(s) guardados en docs/requisitos/`,
  saveFailed: (text) => `Error guardando: ${text}`,
};

/** Builds the prompt for the "/req" command and keeps the requirement drafts. */
@Component({
  selector: 'app-req-draft',
  providers: [WorkbenchService],
  imports: [ReactiveFormsModule, DraftPage, RouterLink],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './req-draft.html',
  styleUrl: './specs.css',
})
export class ReqDraftComponent {
  readonly issueInput = input<SpecIssue | undefined>(undefined, { alias: 'issue' });
  readonly projectPathInput = input<string>('', { alias: 'projectPath' });
  readonly stackInput = input<string>('', { alias: 'stack' });

  readonly issue = cycleIssue(this.issueInput);
  readonly projectPath = projectPathFor(this.projectPathInput);
  readonly stack = cycleSetting('stack', this.stackInput);
  readonly additionalInstructions = signal('');
  readonly additionalInstructionsControl = signalControl(this.additionalInstructions);
  readonly prompt = computed(() =>
    reqPrompt(this.issue(), this.stack(), this.additionalInstructions()),
  );

  readonly board = new DraftBoard(REQ_SKILL, {
    issue: this.issue,
    prompt: this.prompt,
    projectPath: this.projectPath,
  });
}
