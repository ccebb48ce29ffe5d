import { DestroyRef, Signal, computed, inject, signal } from '@angular/core';

import { ClipboardService } from '../../core/clipboard.service';

import { failureText } from '../../core/failure-text';
import { DraftKind, WorkbenchService } from '../../core/workbench/workbench.service';
import { NotifyService } from '../../core/notify.service';
import { AdrDraftInput, DraftsResult, ReqDraftInput } from '../../core/workbench/records';
import { SpecIssue } from './spec-texts';

export type Draft<T> = T & { id: string; deleted?: boolean };

/** A select on a draft's first line: the field it sets, its name and its choices. */
export interface DraftChoice<T> {
  field: keyof T & string;
  name: string;
  options: ReadonlyArray<{ value: string; label: string }>;
}

/** A text of a draft: the field it edits, its name, and its height when it is a text area. */
export interface DraftArea<T> {
  field: keyof T & string;
  name: string;
  rows?: number;
}

/** What sets one draft skill apart: its texts, its draft fields and its native calls. */
export interface DraftSkill<T> {
  /** The command without its slash; it also prefixes the page's ids. */
  command: string;
  heading: string;
  draftsHeading: string;
  /** Shown beside the generate button while no issue is chosen. */
  missingIssueHint?: string;
  /** Which native pair generates and writes the drafts. */
  kind: DraftKind;
  choices: ReadonlyArray<DraftChoice<T>>;
  areas: ReadonlyArray<DraftArea<T>>;
  generationFailed: (text: string) => string;
  saved: (count: number) => string;
  saveFailed: (text: string) => string;
}

/** What the page the board serves works from. */
export interface DraftSource {
  issue: Signal<SpecIssue | null>;
  prompt: Signal<string>;
  projectPath: Signal<string>;
}

/** What the two draft pages share: the generation call, the draft list and its approval. */
export class DraftBoard<T extends { id: string; title: string }> {
  private readonly workbench = inject(WorkbenchService);
  private readonly notify = inject(NotifyService);
  private readonly clipboard = inject(ClipboardService);
  /** The page has gone: an answer that comes later says nothing. */
  private left = false;

  readonly drafts = signal<Array<Draft<T>>>([]);
  readonly outputLines = signal<string[]>([]);
  readonly generating = signal(false);
  readonly activeCount = computed(() => this.active().length);

  constructor(
    readonly skill: DraftSkill<T>,
    readonly source: DraftSource,
  ) {
    inject(DestroyRef).onDestroy(() => (this.left = true));
  }

  private tell(kind: 'info' | 'error', text: string): void {
    if (!this.left) this.notify[kind](text);
  }

  active(): Array<Draft<T>> {
    return this.drafts().filter((draft) => !draft.deleted);
  }

  async generate(): Promise<void> {
    this.generating.set(true);
    this.outputLines.set([]);
    this.drafts.set([]);
    try {
      const answer = (await this.workbench.generateDrafts(
        this.skill.kind,
        this.source.prompt(),
        this.source.projectPath(),
      )) as unknown as DraftsResult<T>;
      this.outputLines.set(Array.isArray(answer?.output) ? answer.output.map(String) : []);
      this.drafts.set(
        Array.isArray(answer?.drafts) ? answer.drafts.map((draft) => ({ ...draft })) : [],
      );
    } catch (error) {
      this.tell('error', this.skill.generationFailed(failureText(error)));
    } finally {
      this.generating.set(false);
    }
  }

  edit(draft: Draft<T>, field: keyof T, value: string): void {
    (draft as Record<keyof T, unknown>)[field] = value;
    this.drafts.update((list) => [...list]);
  }

  remove(draft: Draft<T>): void {
    draft.deleted = true;
    this.drafts.update((list) => [...list]);
  }

  async approveAll(): Promise<void> {
    const active = this.active();
    if (active.length === 0) return;
    try {
      await this.workbench.persistDrafts(
        this.skill.kind,
        active as unknown as Array<ReqDraftInput & AdrDraftInput>,
        this.source.projectPath(),
      );
      this.tell('info', this.skill.saved(active.length));
      this.drafts.set([]);
    } catch (error) {
      this.tell('error', this.skill.saveFailed(failureText(error)));
    }
  }

  async copy(): Promise<void> {
    if (await this.clipboard.copy(this.source.prompt())) {
      this.tell('info', 'Prompt copiado al portapapeles');
    } else {
      this.tell('error', 'No se pudo copiar al portapapeles');
    }
  }
}
