import { ChangeDetectionStrategy, Component, computed, input, signal } from '@angular/core';
import { ReactiveFormsModule } from '@angular/forms';

import { AdrDraftInput } from '../../core/workbench/records';
import { WorkbenchService } from '../../core/workbench/workbench.service';
import { signalControl } from '../../shared/forms/signal-control';
import { DraftPage } from './draft-page';
import { DraftBoard, DraftSkill } from './drafts';
import { projectPathFor } from '../../core/cycle-context';
import { cycleIssue } from './spec-issue';
import { SpecIssue, adrPrompt } from './spec-texts';

export const STATUS_OPTIONS = [
  { value: 'proposed', label: 'Propuesto' },
  { value: 'accepted', label: 'Aceptado' },
  { value: 'rejected', label: 'Rechazado' },
];

const ADR_SKILL: DraftSkill<AdrDraftInput> = {
  command: 'adr',
  heading: 'Generar ADRs desde issue',
  draftsHeading: 'ADRs generados',
  kind: 'adr',
  choices: [{ field: 'status', name: 'Estado', options: STATUS_OPTIONS }],
  areas: [
    { field: 'context', name: 'Contexto', rows: 2 },
    { field: 'decision', name: 'Decisión', rows: 2 },
    { field: 'consequences', name: 'Consecuencias', rows: 2 },
  ],
  generationFailed: (text) => `Error: ${text}`,
  saved: (count) => `${count} ADR(s) guardados en docs/adr/`,
  saveFailed: (text) => `Error: ${text}`,
};

/** Builds the prompt for the "/adr" command and keeps the ADR drafts. */
@Component({
  selector: 'app-adr-draft',
  providers: [WorkbenchService],
  imports: [ReactiveFormsModule, DraftPage],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './adr-draft.html',
  styleUrl: './specs.css',
})
export class AdrDraftComponent {
  readonly issueInput = input<SpecIssue | undefined>(undefined, { alias: 'issue' });
  readonly projectPathInput = input<string>('', { alias: 'projectPath' });

  readonly issue = cycleIssue(this.issueInput);
  readonly projectPath = projectPathFor(this.projectPathInput);
  readonly decisionContext = signal('');
  readonly decisionContextControl = signalControl(this.decisionContext);
  readonly prompt = computed(() => adrPrompt(this.issue(), this.decisionContext()));

  readonly board = new DraftBoard(ADR_SKILL, {
    issue: this.issue,
    prompt: this.prompt,
    projectPath: this.projectPath,
  });
}
