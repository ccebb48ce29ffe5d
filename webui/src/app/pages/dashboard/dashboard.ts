import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { RouterLink } from '@angular/router';

import { AdminStats } from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { BackendUrlService } from '../../core/backend-url.service';
import { PermissionsService } from '../../core/permissions.service';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnIcon } from '../../shared/icon/icon';
import { eventIcon, eventTone, shortActor } from '../admin/audit-events';
import { hostOf } from '../admin/server-host';
import { formatStamp } from '../admin/timestamps';
import { greeting } from './greeting';

/** The platform's counters and its latest audit events. */
@Component({
  selector: 'app-dashboard',
  imports: [RouterLink, VnButton, VnEmpty, VnIcon],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './dashboard.html',
  styles: `
    .kpi__label {
      display: flex;
      align-items: center;
      gap: 6px;
    }
    .kpi__line {
      display: flex;
      align-items: baseline;
      gap: 8px;
    }
    .activity-row__text {
      flex: 1 1 auto;
      min-width: 0;
      overflow-wrap: anywhere;
    }
    .activity-row__when {
      flex: none;
    }
  `,
})
export class DashboardComponent {
  private readonly api = inject(ApiService);
  private readonly permissions = inject(PermissionsService);
  private readonly backend = inject(BackendUrlService);
  private readonly destroyRef = inject(DestroyRef);

  readonly stats = signal<AdminStats | null>(null);
  readonly loading = signal(false);

  protected readonly host = computed(() => hostOf(this.backend.url()));
  private readonly hour = signal(new Date().getHours());
  protected readonly greeting = computed(() =>
    greeting(this.permissions.me()?.fullName, this.hour()),
  );
  protected readonly events = computed(() =>
    (this.stats()?.audit?.lastEvents ?? []).map((event) => ({
      ...event,
      icon: eventIcon(event.event),
      tone: eventTone(event.event),
      who: shortActor(event.actor),
      when: formatStamp(event.ts, 'dd/MM HH:mm'),
    })),
  );
  protected readonly updatedAt = computed(() => {
    const at = this.stats()?.generatedAt;
    return at ? formatStamp(at, 'HH:mm') : null;
  });

  constructor() {
    this.refresh();
  }

  refresh(): void {
    this.loading.set(true);
    this.hour.set(new Date().getHours());
    this.api
      .stats()
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (stats) => {
          this.stats.set(stats);
          this.loading.set(false);
        },
        error: () => this.loading.set(false),
      });
  }
}
