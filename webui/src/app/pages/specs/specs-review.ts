import {
  ChangeDetectionStrategy,
  Component,
  computed,
  inject,
  input,
  linkedSignal,
  output,
} from '@angular/core';

import { ReactiveFormsModule } from '@angular/forms';

import { NotifyService } from '../../core/notify.service';
import { VnButton } from '../../shared/button/button';
import { ItemControls } from '../../shared/forms/signal-control';

export interface SpecItem {
  id: string;
  type: 'req' | 'adr';
  title: string;
  content: string;
  modified?: boolean;
  warning?: string | null;
}

const EMPTY_CONTENT = 'El contenido no puede estar vacío';

/** Edits a list of requirement and ADR texts and approves them together. */
@Component({
  selector: 'app-specs-review',
  imports: [VnButton, ReactiveFormsModule],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './specs-review.html',
  styleUrl: './specs-review.css',
})
export class SpecsReviewComponent {
  private readonly notify = inject(NotifyService);

  readonly specs = input<SpecItem[]>([]);
  readonly approved = output<SpecItem[]>();

  /** The page's working copy of the list, kept as edited. */
  readonly items = linkedSignal(() => this.specs().map((item) => ({ ...item })));
  readonly activeCount = computed(
    () => this.items().filter((item) => item.content.trim() !== '').length,
  );

  /** The title and content fields of each item. */
  protected readonly titles = new ItemControls<SpecItem>(
    (item) => item.title,
    (item, value) => this.editTitle(item, value),
  );
  protected readonly contents = new ItemControls<SpecItem>(
    (item) => item.content,
    (item, value) => this.editContent(item, value),
  );

  editTitle(item: SpecItem, title: string): void {
    item.title = title;
    item.modified = true;
    this.items.update((list) => [...list]);
  }

  editContent(item: SpecItem, content: string): void {
    item.content = content;
    item.modified = true;
    item.warning = content.trim() === '' ? EMPTY_CONTENT : null;
    this.items.update((list) => [...list]);
  }

  approveAll(): void {
    const empty = this.items().filter((item) => item.content.trim() === '').length;
    if (empty > 0) {
      this.notify.warning(`${empty} spec(s) con contenido vacío. Rellena antes de aprobar.`);
      return;
    }
    this.approved.emit(this.items());
  }
}
