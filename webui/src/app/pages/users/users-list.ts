import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';

import { AdminUser } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { ExportService } from '../../core/export.service';
import { NotifyService } from '../../core/notify.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnButton } from '../../shared/button/button';
import { VnConfirmDanger } from '../../shared/confirm-danger/confirm-danger';
import { VnEmpty } from '../../shared/empty/empty';
import { VnListState } from '../../shared/empty/list-state';
import { fetchedList } from '../../shared/list/fetched-list';
import { VnPagination, pageRows } from '../../shared/pagination/pagination';
import { VnSearch } from '../../shared/search/search';
import { searchQuery } from '../../shared/search/search-query';
import { VnTable } from '../../shared/table/table';
import { orgsOf, statusOf } from '../admin/refusals';
import { formatStamp } from '../admin/timestamps';
import { CreateUserDialog } from './create-user-dialog';
import { EditUserDialog } from './edit-user-dialog';
import { filterUsers } from './user-form';

export const USERS_PAGE_SIZE = 12;

/** The platform's users: create, rename, delete, search and export. */
@Component({
  selector: 'app-users-list',
  imports: [
    VnListState,
    CreateUserDialog,
    EditUserDialog,
    VnAvatar,
    VnButton,
    VnConfirmDanger,
    VnEmpty,
    VnPagination,
    VnSearch,
    VnTable,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './users-list.html',
  styles: `
    .user-cell {
      display: flex;
      align-items: center;
      gap: 10px;
    }
    .user-cell__text {
      display: flex;
      flex-direction: column;
    }
    .user-cell__name {
      font-weight: 500;
    }
  `,
})
export class UsersListComponent {
  private readonly api = inject(ApiService);
  private readonly exporter = inject(ExportService);
  private readonly notify = inject(NotifyService);
  private readonly destroyRef = inject(DestroyRef);
  private readonly list = fetchedList(() => this.api.listUsers());

  protected readonly pageSize = USERS_PAGE_SIZE;
  protected readonly formatStamp = formatStamp;
  readonly users = this.list.rows;
  readonly loading = this.list.loading;
  readonly answered = this.list.answered;
  readonly failed = this.list.failed;
  readonly page = signal(1);
  readonly createOpen = signal(false);
  readonly editing = signal<AdminUser | null>(null);
  readonly pendingDeletion = signal<AdminUser | null>(null);
  private deleting = false;

  protected readonly query = searchQuery(250, () => this.page.set(1));

  readonly filtered = computed(() => filterUsers(this.users(), this.query.search()));
  readonly shown = computed(() => pageRows(this.filtered(), this.page(), USERS_PAGE_SIZE));

  constructor() {
    this.list.load();
  }

  exportCsv(): void {
    this.exporter.exportCsv(
      this.filtered() as unknown as Record<string, unknown>[],
      ['id', 'email', 'fullName', 'createdAt'],
      'users',
    );
  }

  onCreateClosed(user: AdminUser | null): void {
    this.createOpen.set(false);
    if (!user) return;
    this.notify.info(`Usuario ${user.email} creado`);
    this.list.load();
  }

  onEditClosed(user: AdminUser | null): void {
    this.editing.set(null);
    if (!user) return;
    this.notify.info('Usuario actualizado');
    this.list.load();
  }

  confirmDeletion(): void {
    const user = this.pendingDeletion();
    if (!user || this.deleting) return;
    this.deleting = true;
    this.api
      .deleteUser(user.id)
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: () => {
          this.deleting = false;
          this.notify.info(`Usuario ${user.email} eliminado`);
          this.pendingDeletion.set(null);
          this.list.load();
        },
        error: (error: unknown) => {
          this.deleting = false;
          const orgs = orgsOf(error);
          if (statusOf(error) === 409 && orgs.length > 0) {
            this.notify.warning(`No se puede borrar: único OWNER de ${orgs.join(', ')}.`);
          } else {
            this.notify.error('No se pudo eliminar el usuario.');
          }
          this.pendingDeletion.set(null);
        },
      });
  }
}
