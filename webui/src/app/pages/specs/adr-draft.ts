import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { CycleContext, firstSet } from '../../core/cycle-context';
import { AdrDraftInput } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';
import { DraftBoard } from './drafts';
import { cycleIssue } from './spec-issue';
import { SpecIssue, adrPrompt } from './spec-texts';

export const STATUS_OPTIONS = [
  { value: 'proposed', label: 'Propuesto' },
  { value: 'accepted', label: 'Aceptado' },
  { value: 'rejected', label: 'Rechazado' },
];

/** Builds the prompt for the "/adr" command and keeps the ADR drafts. */
@Component({
  selector: 'app-adr-draft',
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './adr-draft.html',
  styleUrl: './specs.css',
})
export class AdrDraftComponent {
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly issueInput = input<SpecIssue | undefined>(undefined, { alias: 'issue' });
  readonly projectPathInput = input<string>('', { alias: 'projectPath' });

  readonly issue = cycleIssue(this.issueInput);
  readonly projectPath = computed(() =>
    firstSet(this.projectPathInput(), this.query.get('projectPath'), this.cycle.projectPath()),
  );
  readonly decisionContext = signal('');
  readonly prompt = computed(() => adrPrompt(this.issue(), this.decisionContext()));

  readonly board = new DraftBoard<AdrDraftInput>(
    { generate: 'generate_adr_drafts', persist: 'persist_adr_drafts' },
    {
      generationFailed: (text) => `Error: ${text}`,
      saved: (count) => `${count} ADR(s) guardados en docs/adr/`,
      saveFailed: (text) => `Error: ${text}`,
    },
  );
  readonly activeCount = computed(
    () => this.board.drafts().filter((draft) => !draft.deleted).length,
  );

  protected readonly statuses = STATUS_OPTIONS;
}
