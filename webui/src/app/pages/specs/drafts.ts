import { Signal, computed, inject, signal } from '@angular/core';

import { failureText } from '../../core/failure-text';
import { NativeBridgeService } from '../../core/native-bridge.service';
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
  calls: DraftCalls;
  choices: ReadonlyArray<DraftChoice<T>>;
  areas: ReadonlyArray<DraftArea<T>>;
  generationFailed: (text: string) => string;
  saved: (count: number) => string;
  saveFailed: (text: string) => string;
}

/** The native pair of one draft kind: both kinds answer and take the same shapes for their own record. */
export type DraftCalls =
  | { generate: 'generate_req_drafts'; persist: 'persist_req_drafts' }
  | { generate: 'generate_adr_drafts'; persist: 'persist_adr_drafts' };

/** What the page the board serves works from. */
export interface DraftSource {
  issue: Signal<SpecIssue | null>;
  prompt: Signal<string>;
  projectPath: Signal<string>;
}

/** What the two draft pages share: the generation call, the draft list and its approval. */
export class DraftBoard<T extends { id: string; title: string }> {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);

  readonly drafts = signal<Array<Draft<T>>>([]);
  readonly outputLines = signal<string[]>([]);
  readonly generating = signal(false);
  readonly activeCount = computed(() => this.active().length);

  constructor(
    readonly skill: DraftSkill<T>,
    readonly source: DraftSource,
  ) {}

  active(): Array<Draft<T>> {
    return this.drafts().filter((draft) => !draft.deleted);
  }

  async generate(): Promise<void> {
    this.generating.set(true);
    this.outputLines.set([]);
    this.drafts.set([]);
    try {
      const answer = (await this.bridge.invoke(this.skill.calls.generate, {
        prompt: this.source.prompt(),
        projectPath: this.source.projectPath(),
      })) as unknown as DraftsResult<T>;
      this.outputLines.set(Array.isArray(answer?.output) ? answer.output.map(String) : []);
      this.drafts.set(
        Array.isArray(answer?.drafts) ? answer.drafts.map((draft) => ({ ...draft })) : [],
      );
    } catch (error) {
      this.notify.error(this.skill.generationFailed(failureText(error)));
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
      const persist = this.skill.calls.persist;
      const projectPath = this.source.projectPath();
      if (persist === 'persist_req_drafts')
        await this.bridge.invoke(persist, {
          drafts: active as unknown as ReqDraftInput[],
          projectPath,
        });
      else
        await this.bridge.invoke(persist, {
          drafts: active as unknown as AdrDraftInput[],
          projectPath,
        });
      this.notify.info(this.skill.saved(active.length));
      this.drafts.set([]);
    } catch (error) {
      this.notify.error(this.skill.saveFailed(failureText(error)));
    }
  }

  async copy(): Promise<void> {
    try {
      await navigator.clipboard.writeText(this.source.prompt());
      this.notify.info('Prompt copiado al portapapeles');
    } catch {
      this.notify.error('No se pudo copiar al portapapeles');
    }
  }
}
