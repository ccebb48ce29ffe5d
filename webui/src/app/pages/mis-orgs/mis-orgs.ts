import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';

import { ApiService } from '../../core/api.service';
import { BackendUrlService } from '../../core/backend-url.service';
import { failureText } from '../../core/failure-text';
import { NativeBridgeService } from '../../core/native-bridge.service';
import { NotifyService } from '../../core/notify.service';
import { OrgMeta } from '../../core/org-meta';
import { OrgStore } from '../../core/org-store';
import { PermissionsService } from '../../core/permissions.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnBadge } from '../../shared/badge/badge';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import {
  OrgSyncState,
  PreSyncAnalysis,
  PreSyncFile,
  SyncResult,
  impactOf,
  scopeBadgeKind,
} from './sync-records';

export interface RowState {
  syncing: boolean;
  localTag: string | null;
  remoteTag: string | null;
  error: string | null;
  written: number | null;
}

const IDLE: RowState = {
  syncing: false,
  localTag: null,
  remoteTag: null,
  error: null,
  written: null,
};

interface PendingSync {
  org: OrgMeta;
  token: string;
  tag: string;
}

@Component({
  selector: 'app-mis-orgs',
  imports: [VnAvatar, VnBadge, VnButton, VnEmpty, VnIcon, VnModal],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './mis-orgs.html',
  styleUrl: './mis-orgs.css',
})
export class MisOrgsComponent {
  protected readonly store = inject(OrgStore);
  private readonly api = inject(ApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly backend = inject(BackendUrlService);
  private readonly permissions = inject(PermissionsService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private left = false;

  readonly rows = signal<Record<string, RowState>>({});
  readonly analysis = signal<PreSyncAnalysis | null>(null);
  private pending: PendingSync | null = null;
  /** The control that started the analysis: it is disabled while the row syncs, so the dialog cannot see it. */
  private dialogOpener: HTMLElement | null = null;

  readonly impactLines = computed(() =>
    (this.analysis()?.files ?? [])
      .filter((file) => file.kind !== 'added')
      .map((file: PreSyncFile) => ({ path: file.path, ...impactOf(file.kind) })),
  );
  readonly addedCount = computed(
    () => (this.analysis()?.files ?? []).filter((file) => file.kind === 'added').length,
  );
  protected readonly scopeKind = scopeBadgeKind;

  constructor() {
    inject(DestroyRef).onDestroy(() => (this.left = true));
    const rows: Record<string, RowState> = {};
    for (const org of this.store.orgs()) rows[org.org_slug] = { ...IDLE };
    this.rows.set(rows);
    void this.loadTags();
  }

  row(slug: string): RowState {
    return this.rows()[slug] ?? IDLE;
  }

  updateAvailable(slug: string): boolean {
    const row = this.row(slug);
    return row.remoteTag !== null && row.remoteTag !== row.localTag;
  }

  addOrg(): void {
    void this.router.navigateByUrl('/login');
  }

  /** The cards show at once; the tags fill in as they arrive, one organisation after the other. */
  async loadTags(): Promise<void> {
    let remote: Map<string, string | null>;
    try {
      const answer = await firstValueFrom(this.api.getMyOrgs());
      if (!Array.isArray(answer?.orgs)) return;
      remote = new Map(answer.orgs.map((entry) => [entry.slug, entry.lastVersion ?? null]));
    } catch {
      return;
    }
    for (const org of this.store.orgs()) {
      if (this.left) return;
      const slug = org.org_slug;
      let localTag: string | null = null;
      if (this.bridge.isDesktop) {
        try {
          const state = await this.bridge.invoke('get_sync_state', { slug });
          localTag = state?.local_tag ?? null;
        } catch {
          localTag = null;
        }
      }
      this.patch(slug, { remoteTag: remote.get(slug) ?? null, localTag });
    }
  }

  async sync(org: OrgMeta): Promise<void> {
    const slug = org.org_slug;
    if (this.row(slug).syncing) return;
    if (!this.bridge.isDesktop) {
      this.notify.warning('Sync solo disponible en el cliente de escritorio.');
      return;
    }
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    this.patch(slug, { syncing: true, error: null });
    let token: string;
    let tag: string;
    let analysis: PreSyncAnalysis;
    try {
      token = await this.bridge.invoke('org_get_token', { slug });
      tag = this.row(slug).remoteTag ?? '';
      analysis = await this.bridge.invoke('pre_sync_analysis', {
        serverUrl: this.backend.url(),
        orgSlug: slug,
        token,
      });
    } catch (error) {
      this.patch(slug, { syncing: false, error: failureText(error) });
      this.notify.error('No se pudo analizar antes de sincronizar.');
      return;
    }
    if (analysis?.has_warnings) {
      this.patch(slug, { syncing: false });
      this.pending = { org, token, tag };
      this.dialogOpener = opener;
      this.analysis.set(analysis);
      return;
    }
    await this.runSync(org, token, tag);
  }

  cancelImpact(): void {
    this.analysis.set(null);
    this.pending = null;
    const opener = this.dialogOpener;
    this.dialogOpener = null;
    // Once the dialog is gone and the button enabled again.
    if (opener) setTimeout(() => opener.isConnected && opener.focus());
  }

  async confirmImpact(): Promise<void> {
    const pending = this.pending;
    this.analysis.set(null);
    this.pending = null;
    this.dialogOpener = null;
    if (!pending) return;
    this.patch(pending.org.org_slug, { syncing: true, error: null });
    await this.runSync(pending.org, pending.token, pending.tag);
  }

  private async runSync(org: OrgMeta, token: string, tag: string): Promise<void> {
    const slug = org.org_slug;
    try {
      const result = await this.bridge.invoke('sync_org_full', {
        serverUrl: this.backend.url(),
        orgSlug: slug,
        token,
        newTag: tag === '' ? 'unknown' : tag,
      });
      this.patch(slug, {
        syncing: false,
        localTag: tag === '' ? null : tag,
        written: result.written,
      });
      this.notify.info(`Sincronizado: ${result.written} archivos en ${result.root}`);
    } catch (error) {
      this.patch(slug, { syncing: false, error: failureText(error) });
      this.notify.error('No se pudo sincronizar — revisa el token o la conexión.');
    }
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

  private patch(slug: string, change: Partial<RowState>): void {
    this.rows.update((rows) => ({ ...rows, [slug]: { ...(rows[slug] ?? IDLE), ...change } }));
  }
}
