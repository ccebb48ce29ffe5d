import { Directive, inject, input } from '@angular/core';

import { Draft, DraftArea, DraftBoard } from './drafts';

/**
 * Binds an input or a text area to one text of a draft: its value, its height,
 * its placeholder and name ("Título…", "Título de RF-1"), and its edits.
 */
@Directive({
  selector: 'input[appDraftText], textarea[appDraftText]',
  host: {
    '[attr.rows]': 'text().rows',
    '[attr.placeholder]': "text().name + '…'",
    '[attr.aria-label]': "text().name + ' de ' + draft().id",
    '[value]': 'draft()[text().field]',
    '(input)': 'board.edit(draft(), text().field, $any($event.target).value)',
  },
})
export class DraftText<T extends { id: string; title: string }> {
  protected readonly board = inject<DraftBoard<T>>(DraftBoard);

  readonly text = input.required<DraftArea<T>>({ alias: 'appDraftText' });
  readonly draft = input.required<Draft<T>>();
}
