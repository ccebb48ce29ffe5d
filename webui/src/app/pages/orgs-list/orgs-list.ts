import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { Router, RouterLink } from '@angular/router';

import { AdminOrg } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { ExportService } from '../../core/export.service';
import { NotifyService } from '../../core/notify.service';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnListState } from '../../shared/empty/list-state';
import { fetchedList } from '../../shared/list/fetched-list';
import { VnPagination, pageRows } from '../../shared/pagination/pagination';
import { VnSearch } from '../../shared/search/search';
import { searchQuery } from '../../shared/search/search-query';
import { VnStatusPill } from '../../shared/status-pill/status-pill';
import { VnMoreActionsCell } from '../../shared/table/more-actions-cell';
import { VnTable } from '../../shared/table/table';
import { CreateOrgDialog } from './create-org-dialog';
import { OrgSortKey, OrgStatusFilter, SortDirection, filterOrgs } from './org-filter';

export const ORGS_PAGE_SIZE = 12;

/** Every organisation of the platform, archived ones included, with search, filter, sort and export. */
@Component({
  selector: 'app-orgs-list',
  imports: [
    VnListState,
    CreateOrgDialog,
    RouterLink,
    VnButton,
    VnEmpty,
    VnMoreActionsCell,
    VnPagination,
    VnSearch,
    VnStatusPill,
    VnTable,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './orgs-list.html',
  styles: `
    .chips {
      display: flex;
      flex-wrap: wrap;
      gap: 6px;
    }
    .sort-button {
      display: inline-flex;
      align-items: center;
      padding: 0;
      border: 0;
      background: none;
      color: inherit;
      font: inherit;
      cursor: pointer;
    }
    .org-cell {
      display: flex;
      align-items: center;
      gap: 10px;
    }
    .org-mono {
      display: grid;
      place-items: center;
      flex: none;
      width: 28px;
      height: 28px;
      border: 1px solid var(--border-default);
      border-radius: var(--r-sm);
      background: var(--bg-subtle);
      font-size: 11px;
      font-weight: 600;
    }
    .org-cell__text {
      display: flex;
      flex-direction: column;
    }
    .org-name {
      font-weight: 500;
    }
    .org-name:hover {
      text-decoration: underline;
    }
  `,
})
export class OrgsListComponent {
  private readonly api = inject(ApiService);
  private readonly exporter = inject(ExportService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private readonly list = fetchedList(() => this.api.listOrgs(true));

  protected readonly pageSize = ORGS_PAGE_SIZE;
  readonly orgs = this.list.rows;
  readonly loading = this.list.loading;
  readonly answered = this.list.answered;
  readonly failed = this.list.failed;
  readonly status = signal<OrgStatusFilter>('active');
  readonly sortKey = signal<OrgSortKey>('name');
  readonly sortDirection = signal<SortDirection>('asc');
  readonly page = signal(1);
  readonly createOpen = signal(false);
  protected readonly query = searchQuery(250, () => this.page.set(1));

  readonly filtered = computed(() =>
    filterOrgs(
      this.orgs(),
      this.status(),
      this.query.search(),
      this.sortKey(),
      this.sortDirection(),
    ),
  );
  readonly shown = computed(() => pageRows(this.filtered(), this.page(), ORGS_PAGE_SIZE));
  readonly counts = computed(() => {
    const all = this.orgs();
    const active = all.filter((org) => org.status === 'active').length;
    const archived = all.filter((org) => org.status === 'archived').length;
    return { active, archived, all: all.length };
  });
  protected readonly chips = computed(() => [
    { id: 'active' as const, label: 'Activas', count: this.counts().active },
    { id: 'archived' as const, label: 'Archivadas', count: this.counts().archived },
    { id: 'all' as const, label: 'Todas', count: this.counts().all },
  ]);
  protected readonly columns: ReadonlyArray<{ key: OrgSortKey; label: string }> = [
    { key: 'name', label: 'Nombre' },
    { key: 'memberCount', label: 'Miembros' },
    { key: 'openProposals', label: 'Propuestas' },
  ];

  constructor() {
    this.list.load();
  }

  setStatus(status: OrgStatusFilter): void {
    this.status.set(status);
    this.page.set(1);
  }

  sortBy(key: OrgSortKey): void {
    if (this.sortKey() === key) {
      this.sortDirection.set(this.sortDirection() === 'asc' ? 'desc' : 'asc');
    } else {
      this.sortKey.set(key);
      this.sortDirection.set('asc');
    }
  }

  protected indicator(key: OrgSortKey): string {
    if (this.sortKey() !== key) return '↕';
    return this.sortDirection() === 'asc' ? '↑' : '↓';
  }

  protected ariaSort(key: OrgSortKey): string | null {
    if (this.sortKey() !== key) return null;
    return this.sortDirection() === 'asc' ? 'ascending' : 'descending';
  }

  protected monogram(slug: string): string {
    return (slug ?? '').slice(0, 2).toUpperCase();
  }

  open(slug: string): void {
    void this.router.navigate(['/orgs', slug]);
  }

  exportCsv(): void {
    this.exporter.exportCsv(
      this.filtered() as unknown as Record<string, unknown>[],
      ['slug', 'name', 'status', 'memberCount', 'openProposals', 'lastVersion'],
      'orgs',
    );
  }

  onCreateClosed(org: AdminOrg | null): void {
    this.createOpen.set(false);
    if (!org) return;
    this.notify.info(`Organización "${org.slug}" creada`);
    this.list.load();
  }
}
