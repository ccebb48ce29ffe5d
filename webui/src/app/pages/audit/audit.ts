import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { Subscription } from 'rxjs';

import { AuditEntry } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { ExportService } from '../../core/export.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnListState } from '../../shared/empty/list-state';
import { VnIcon } from '../../shared/icon/icon';
import { VnSearch } from '../../shared/search/search';
import { searchQuery } from '../../shared/search/search-query';
import { VnTable } from '../../shared/table/table';
import { VnVirtualList, virtualRows } from '../../shared/virtual-list/virtual-rows';
import { AUDIT_GROUPS, eventIcon, eventTone } from '../admin/audit-events';
import { formatStamp } from '../admin/timestamps';
import { payloadText, visibleEntries } from './audit-filter';

export const AUDIT_PAGE_SIZE = 100;

/** The platform's audit log, read a hundred entries at a time, filtered on what is loaded. */
@Component({
  selector: 'app-audit',
  imports: [VnListState, VnAvatar, VnButton, VnEmpty, VnIcon, VnSearch, VnTable, VnVirtualList],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './audit.html',
  styles: `
    .chips {
      display: flex;
      flex-wrap: wrap;
      gap: 6px;
    }
    .audit-row {
      cursor: pointer;
    }
    .audit-row:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: -2px;
    }
    tr.audit-row.audit-row--selected,
    tr.audit-row.audit-row--selected:hover {
      background: var(--accent-bg);
    }
    .who,
    .what {
      display: flex;
      align-items: center;
      gap: 8px;
    }
    .who__tile {
      display: grid;
      place-items: center;
      flex: none;
      width: 24px;
      height: 24px;
      border-radius: var(--r-sm);
      background: var(--neutral-bg);
      color: var(--text-secondary);
    }
    .tone--danger {
      color: var(--danger);
    }
    .tone--success {
      color: var(--success);
    }
    .tone--accent {
      color: var(--accent);
    }
    .tone--warning {
      color: var(--warning);
    }
    .tone--info {
      color: var(--info);
    }
    /* Fixed columns: the drawn rows change as the log scrolls, the column widths do not. */
    .audit-col--ts {
      width: 92px;
    }
    .audit-col--actor {
      width: 24%;
    }
    .audit-col--event {
      width: 22%;
    }
    .audit-col--org {
      width: 14%;
    }
    @media (max-width: 960px) {
      .audit-col--actor,
      .audit-col--event {
        width: 20%;
      }
      .audit-col--org {
        width: 12%;
      }
    }
    .payload {
      margin: 0;
      white-space: pre-wrap;
      overflow-wrap: anywhere;
      font-family: var(--font-mono);
      font-size: var(--t-12);
      color: var(--text-tertiary);
    }
  `,
})
export class AuditComponent {
  private readonly api = inject(ApiService);
  private readonly exporter = inject(ExportService);
  private readonly destroyRef = inject(DestroyRef);

  protected readonly groups = AUDIT_GROUPS;
  protected readonly formatStamp = formatStamp;
  protected readonly payloadText = payloadText;
  protected readonly eventIcon = eventIcon;
  protected readonly eventTone = eventTone;

  readonly entries = signal<AuditEntry[]>([]);
  readonly nextCursor = signal<string | null>(null);
  readonly loading = signal(false);
  /** Whether the first page has come; before it, an empty log means nothing yet. */
  readonly answered = signal(false);
  readonly failed = signal(false);
  readonly group = signal('all');
  readonly selectedTs = signal<string | null>(null);
  protected readonly query = searchQuery(200);

  readonly visible = computed(() => {
    const prefix = AUDIT_GROUPS.find((group) => group.id === this.group())?.prefix ?? '';
    return visibleEntries(this.entries(), prefix, this.query.search());
  });
  /** Only the rows near the viewport are drawn: a log of thousands of entries stays quick. */
  protected readonly rows = virtualRows(this.visible, { rowPx: 80 });

  private request?: Subscription;

  constructor() {
    this.destroyRef.onDestroy(() => this.request?.unsubscribe());
    this.refresh();
  }

  refresh(): void {
    this.request?.unsubscribe();
    this.entries.set([]);
    this.nextCursor.set(null);
    this.answered.set(false);
    this.loadPage(null);
  }

  loadMore(): void {
    const cursor = this.nextCursor();
    if (!cursor || this.loading()) return;
    this.loadPage(cursor);
  }

  toggle(entry: AuditEntry): void {
    this.selectedTs.set(this.selectedTs() === entry.ts ? null : entry.ts);
  }

  exportCsv(): void {
    this.exporter.exportCsv(this.exportRows(), ['ts', 'event', 'actor', 'org', 'payload'], 'audit');
  }

  exportJsonl(): void {
    this.exporter.exportJsonl(this.exportRows(), 'audit');
  }

  private exportRows(): Record<string, unknown>[] {
    return this.visible() as unknown as Record<string, unknown>[];
  }

  private loadPage(cursor: string | null): void {
    this.loading.set(true);
    this.request = this.api.queryAudit({ limit: AUDIT_PAGE_SIZE, cursor }).subscribe({
      next: (page) => {
        this.entries.set([...this.entries(), ...(page?.entries ?? [])]);
        this.nextCursor.set(page?.nextCursor || null);
        this.answered.set(true);
        this.failed.set(false);
        this.loading.set(false);
      },
      error: () => {
        this.failed.set(true);
        this.loading.set(false);
      },
    });
  }
}
