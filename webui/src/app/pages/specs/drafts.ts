import { inject, signal } from '@angular/core';

import { NativeBridgeService } from '../../core/native-bridge.service';
import { NotifyService } from '../../core/notify.service';
import { DraftsResult, rejectionText } from '../../core/workbench/records';

export type Draft<T> = T & { id: string; deleted?: boolean };

/** What the two draft pages share: the generation call, the draft list and its approval. */
export class DraftBoard<T extends { id: string }> {
  private readonly bridge = inject(NativeBridgeService);
  private readonly notify = inject(NotifyService);

  readonly drafts = signal<Array<Draft<T>>>([]);
  readonly outputLines = signal<string[]>([]);
  readonly generating = signal(false);

  constructor(
    private readonly commands: { generate: string; persist: string },
    private readonly texts: {
      generationFailed: (text: string) => string;
      saved: (count: number) => string;
      saveFailed: (text: string) => string;
    },
  ) {}

  active(): Array<Draft<T>> {
    return this.drafts().filter((draft) => !draft.deleted);
  }

  async generate(prompt: string, projectPath: string): Promise<void> {
    this.generating.set(true);
    this.outputLines.set([]);
    this.drafts.set([]);
    try {
      const answer = await this.bridge.invoke<DraftsResult<T>>(this.commands.generate, {
        prompt,
        projectPath,
      });
      this.outputLines.set(Array.isArray(answer?.output) ? answer.output.map(String) : []);
      this.drafts.set(
        Array.isArray(answer?.drafts) ? answer.drafts.map((draft) => ({ ...draft })) : [],
      );
    } catch (error) {
      this.notify.error(this.texts.generationFailed(rejectionText(error)));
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

  async approveAll(projectPath: string): Promise<void> {
    const active = this.active();
    if (active.length === 0) return;
    try {
      await this.bridge.invoke(this.commands.persist, { drafts: active, projectPath });
      this.notify.info(this.texts.saved(active.length));
      this.drafts.set([]);
    } catch (error) {
      this.notify.error(this.texts.saveFailed(rejectionText(error)));
    }
  }

  async copy(prompt: string): Promise<void> {
    try {
      await navigator.clipboard.writeText(prompt);
      this.notify.info('Prompt copiado al portapapeles');
    } catch {
      this.notify.error('No se pudo copiar al portapapeles');
    }
  }
}
