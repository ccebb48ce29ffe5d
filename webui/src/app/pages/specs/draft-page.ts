import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { FormControl, ReactiveFormsModule } from '@angular/forms';

import { VnButton } from '../../shared/button/button';
import { ItemControls } from '../../shared/forms/signal-control';
import { DraftArea, DraftBoard } from './drafts';
import { DraftText } from './draft-text';

/**
 * The page around a draft skill: heading, issue, the page's own fields
 * (projected), the prompt with its copy button, the generation and its output,
 * and the generated drafts. It renders into the page's `div.content__inner`
 * and is bound, never written as an attribute, so the page's DOM stays as is.
 */
@Component({
  selector: 'div[appDraftPage]',
  imports: [DraftText, VnButton, ReactiveFormsModule],
  // The drafts' text fields edit through the page's board.
  providers: [{ provide: DraftBoard, useFactory: () => inject(DraftPage).board() }],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './draft-page.html',
  styleUrl: './specs.css',
})
export class DraftPage<T extends { id: string; title: string }> {
  readonly board = input.required<DraftBoard<T>>({ alias: 'appDraftPage' });

  protected readonly title: DraftArea<T> = { field: 'title', name: 'Título' };
  protected readonly skill = computed(() => this.board().skill);
  protected readonly issue = computed(() => this.board().source.issue());
  protected readonly prompt = computed(() => this.board().source.prompt());
  protected readonly promptLabelId = computed(() => `${this.skill().command}-prompt-label`);
  protected readonly draftsHeading = computed(
    () => `${this.skill().draftsHeading} (${this.board().activeCount()})`,
  );
  protected readonly draftsTitleId = computed(() => `${this.skill().command}-drafts-title`);

  private readonly fieldControls = new Map<keyof T, ItemControls<T>>();

  /** The control of one field of one draft (a choice or a text); an edit goes to the draft through the board. */
  protected fieldControl(draft: T, field: keyof T): FormControl<string> {
    let controls = this.fieldControls.get(field);
    if (!controls) {
      controls = new ItemControls<T>(
        (item) => String(item[field] ?? ''),
        (item, value) => this.board().edit(item, field, value),
      );
      this.fieldControls.set(field, controls);
    }
    return controls.for(draft);
  }
}
