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
import { VnPagination } from '../../shared/pagination/pagination';
import { VnSearch } from '../../shared/search/search';
import { debounced } from '../admin/debounce';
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
    CreateUserDialog,
    EditUserDialog,
    VnAvatar,
    VnButton,
    VnConfirmDanger,
    VnEmpty,
    VnPagination,
    VnSearch,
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

  protected readonly pageSize = USERS_PAGE_SIZE;
  protected readonly formatStamp = formatStamp;
  readonly users = signal<AdminUser[]>([]);
  readonly searchText = signal('');
  readonly search = signal('');
  readonly page = signal(1);
  readonly loading = signal(false);
  readonly createOpen = signal(false);
  readonly editing = signal<AdminUser | null>(null);
  readonly pendingDeletion = signal<AdminUser | null>(null);
  private deleting = false;

  readonly filtered = computed(() => filterUsers(this.users(), this.search()));
  readonly shown = computed(() => {
    const start = (this.page() - 1) * USERS_PAGE_SIZE;
    return this.filtered().slice(start, start + USERS_PAGE_SIZE);
  });

  private readonly applySearch = debounced<string>(this.destroyRef, 250, (text) => {
    this.search.set(text);
    this.page.set(1);
  });

  constructor() {
    this.load();
  }

  load(): void {
    this.loading.set(true);
    this.api
      .listUsers()
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (users) => {
          this.users.set(users ?? []);
          this.loading.set(false);
        },
        error: () => this.loading.set(false),
      });
  }

  onSearch(text: string): void {
    this.searchText.set(text);
    this.applySearch(text);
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
    this.load();
  }

  onEditClosed(user: AdminUser | null): void {
    this.editing.set(null);
    if (!user) return;
    this.notify.info('Usuario actualizado');
    this.load();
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
          this.load();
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
