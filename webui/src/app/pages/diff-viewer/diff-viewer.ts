import { ChangeDetectionStrategy, Component, computed, inject, input, signal } from '@angular/core';

import { WorkbenchService } from '../../core/workbench/workbench.service';
import { projectPathFor } from '../../core/cycle-context';
import { FileDiff } from '../../core/workbench/records';
import { VnButton } from '../../shared/button/button';

const MAX_LINES = 1000;

export function fileName(path: string): string {
  const last = path.split('/').pop() ?? '';
  return last === '' ? path : last;
}

export function truncateDiff(text: string): string {
  const pieces = text.split('\n');
  if (pieces.length <= MAX_LINES) return text;
  return pieces.slice(0, MAX_LINES).join('\n') + '\n\n[... truncado ...]';
}

/** The project's uncommitted changes: changed and untracked files, and one file's diff. */
@Component({
  selector: 'app-diff-viewer',
  providers: [WorkbenchService],
  imports: [VnButton],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './diff-viewer.html',
  styleUrl: './diff-viewer.css',
})
export class DiffViewerComponent {
  private readonly workbench = inject(WorkbenchService);

  readonly projectPath = input<string>('');
  readonly path = projectPathFor(this.projectPath);

  readonly diffResult = this.workbench.diff;
  readonly selectedFile = signal<FileDiff | null>(null);
  readonly loading = this.workbench.diffLoading;
  /** The text of a failed load; a failure is not an empty change list. */
  readonly loadError = this.workbench.diffError;

  readonly selectedLines = computed(() => this.selectedFile()?.diff.split('\n').length ?? 0);
  readonly selectedText = computed(() => truncateDiff(this.selectedFile()?.diff ?? ''));

  protected readonly fileName = fileName;

  constructor() {
    if (typeof performance !== 'undefined' && typeof performance.mark === 'function') {
      performance.mark('diff-viewer-start');
    }
    void this.load();
  }

  async load(): Promise<void> {
    const result = await this.workbench.loadDiff(this.path());
    if (!result) return;
    if (result.files.length > 0) this.selectedFile.set(result.files[0]);
    if (typeof performance !== 'undefined' && typeof performance.mark === 'function') {
      performance.mark('diff-viewer-end');
      try {
        performance.measure('diff-viewer-render', 'diff-viewer-start', 'diff-viewer-end');
      } catch {
        // The start mark is gone (cleared by someone else): no measure.
      }
    }
  }

  selectFile(file: FileDiff): void {
    this.selectedFile.set(file);
  }

  onRowKey(event: KeyboardEvent, file: FileDiff): void {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      this.selectFile(file);
    }
  }
}
