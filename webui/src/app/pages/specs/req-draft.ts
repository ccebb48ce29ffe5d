import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { CycleContext, firstSet } from '../../core/cycle-context';
import { ReqDraftInput } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';
import { DraftBoard } from './drafts';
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

/** Builds the prompt for the "/req" command and keeps the requirement drafts. */
@Component({
  selector: 'app-req-draft',
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './req-draft.html',
  styleUrl: './specs.css',
})
export class ReqDraftComponent {
  private readonly cycle = inject(CycleContext);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  readonly issueInput = input<SpecIssue | undefined>(undefined, { alias: 'issue' });
  readonly projectPathInput = input<string>('', { alias: 'projectPath' });
  readonly stackInput = input<string>('', { alias: 'stack' });

  readonly issue = cycleIssue(this.issueInput);
  readonly projectPath = computed(() =>
    firstSet(this.projectPathInput(), this.query.get('projectPath'), this.cycle.projectPath()),
  );
  readonly stack = computed(() =>
    firstSet(this.stackInput(), this.query.get('stack'), this.cycle.stack()),
  );
  readonly additionalInstructions = signal('');
  readonly prompt = computed(() =>
    reqPrompt(this.issue(), this.stack(), this.additionalInstructions()),
  );

  readonly board = new DraftBoard<ReqDraftInput>(
    { generate: 'generate_req_drafts', persist: 'persist_req_drafts' },
    {
      generationFailed: (text) =>
        /claude|Claude/.test(text)
          ? 'Claude Code no disponible. Puedes crear los requisitos manualmente.'
          : `Error: ${text}`,
      saved: (count) => `${count} requisito(s) guardados en docs/requisitos/`,
      saveFailed: (text) => `Error guardando: ${text}`,
    },
  );
  readonly activeCount = computed(
    () => this.board.drafts().filter((draft) => !draft.deleted).length,
  );

  protected readonly types = TYPE_OPTIONS;
  protected readonly priorities = PRIORITY_OPTIONS;
}
