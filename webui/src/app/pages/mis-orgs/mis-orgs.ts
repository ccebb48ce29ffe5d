import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { Router } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { NotifyService } from '../../core/notify.service';
import { OrgMeta } from '../../core/org-meta';
import { OrgStore } from '../../core/org-store';
import { SyncRowState, SyncService } from '../../core/orgs/sync.service';
import { PermissionsService } from '../../core/permissions.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnBadge } from '../../shared/badge/badge';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import { PreSyncFile, impactOf, scopeBadgeKind } from './sync-records';

@Component({
  selector: 'app-mis-orgs',
  providers: [SyncService],
  imports: [VnAvatar, VnBadge, VnButton, VnEmpty, VnIcon, VnModal],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './mis-orgs.html',
  styleUrl: './mis-orgs.css',
})
export class MisOrgsComponent {
  protected readonly store = inject(OrgStore);
  private readonly syncs = inject(SyncService);
  private readonly permissions = inject(PermissionsService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);

  readonly rows = this.syncs.rows;
  readonly analysis = this.syncs.analysis;
  /** The control that started the analysis: it is disabled while the row syncs, so the dialog cannot see it. */
  private dialogOpener: HTMLElement | null = null;

  readonly impactLines = computed(() => {
    const slug = this.syncs.analysisFor();
    const firstSync = slug === null || this.syncs.rows()[slug]?.localTag == null;
    return (this.analysis()?.files ?? [])
      .filter((file) => file.kind !== 'added')
      .map((file: PreSyncFile) => ({ path: file.path, ...impactOf(file.kind, firstSync) }));
  });
  readonly addedCount = computed(
    () => (this.analysis()?.files ?? []).filter((file) => file.kind === 'added').length,
  );
  protected readonly scopeKind = scopeBadgeKind;

  constructor() {
    void this.syncs.loadTags();
  }

  row(slug: string): SyncRowState {
    return this.syncs.row(slug);
  }

  updateAvailable(slug: string): boolean {
    return this.syncs.updateAvailable(slug);
  }

  addOrg(): void {
    void this.router.navigateByUrl('/login');
  }

  async sync(org: OrgMeta): Promise<void> {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if ((await this.syncs.sync(org)) === 'awaiting-confirmation') this.dialogOpener = opener;
    else giveFocusBack(opener);
  }

  cancelImpact(): void {
    this.syncs.cancelImpact();
    const opener = this.dialogOpener;
    this.dialogOpener = null;
    // Once the dialog is gone and the button enabled again.
    giveFocusBack(opener);
  }

  async confirmImpact(): Promise<void> {
    const opener = this.dialogOpener;
    this.dialogOpener = null;
    await this.syncs.confirmImpact();
    giveFocusBack(opener);
  }

  async activate(org: OrgMeta): Promise<void> {
    try {
      await this.store.setActive(org.org_slug);
    } catch (error) {
      this.notify.error(`No se pudo activar la org: ${failureText(error)}`);
      return;
    }
    this.notify.info(`Activa: ${org.org_name}`);
    // The navigation follows the new token's scope.
    await this.permissions.load();
  }

  async remove(org: OrgMeta): Promise<void> {
    if (!window.confirm(`¿Eliminar la organización "${org.org_name}" del cliente?`)) return;
    const wasActive = org.org_slug === this.store.activeOrgSlug();
    try {
      await this.store.remove(org.org_slug);
    } catch (error) {
      this.notify.error(`No se pudo eliminar la org: ${failureText(error)}`);
      return;
    }
    this.notify.info(`Eliminada: ${org.org_name}`);
    if (this.store.orgs().length === 0) {
      this.permissions.setIdentity(null);
      await this.router.navigateByUrl('/login');
      return;
    }
    if (wasActive) await this.permissions.load();
  }
}

/**
 * The button that started a sync is disabled while it runs, so the focus fell
 * to the page; once it is enabled again it takes the focus back, unless the
 * user has moved on to another control.
 */
function giveFocusBack(opener: HTMLElement | null): void {
  if (!opener) return;
  setTimeout(() => {
    const focused = document.activeElement;
    const idle = focused === null || focused === document.body || focused === opener;
    if (idle && opener.isConnected) opener.focus();
  });
}
