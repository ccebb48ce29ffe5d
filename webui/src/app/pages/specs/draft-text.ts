import { Directive, input } from '@angular/core';

import { Draft, DraftArea } from './drafts';

/**
 * Gives an input or a text area bound to one text of a draft (its value and
 * edits go through the page's form control) its height, its placeholder and
 * its name ("Título…", "Título de RF-1").
 */
@Directive({
  selector: 'input[appDraftText], textarea[appDraftText]',
  host: {
    '[attr.rows]': 'text().rows',
    '[attr.placeholder]': "text().name + '…'",
    '[attr.aria-label]': "text().name + ' de ' + draft().id",
  },
})
export class DraftText<T extends { id: string; title: string }> {
  readonly text = input.required<DraftArea<T>>({ alias: 'appDraftText' });
  readonly draft = input.required<Draft<T>>();
}
