import { DestroyRef, Injectable, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { ApiService } from '../api.service';
import { BackendUrlService } from '../backend-url.service';
import { FailureReport, describeFailure } from '../failure-text';
import { NativeBridgeService } from '../native-bridge.service';
import { NotifyService } from '../notify.service';
import { OrgMeta } from '../org-meta';
import { OrgStore } from '../org-store';
import { PreSyncAnalysis } from './records';

/** What the organisations page shows for one organisation's sync. */
export interface SyncRowState {
  syncing: boolean;
  localTag: string | null;
  remoteTag: string | null;
  /** What failed ("No se pudo sincronizar") and why; the toast says the same. */
  error: (FailureReport & { action: string }) | null;
  written: number | null;
  /** Where the last sync kept copies of the files the user had changed; null when it kept none. */
  backupDir: string | null;
}

export const IDLE_SYNC_ROW: SyncRowState = {
  syncing: false,
  localTag: null,
  remoteTag: null,
  error: null,
  written: null,
  backupDir: null,
};

/** How one sync request ended: done, waiting on the impact dialog, failed or never started. */
export type SyncOutcome = 'synced' | 'awaiting-confirmation' | 'failed' | 'refused';

interface PendingSync {
  org: OrgMeta;
  token: string;
  tag: string;
}

/**
 * The sync of the stored organisations: the published and installed tags of
 * each, and the sync itself (token, analysis, the impact dialog when the
 * analysis warns, the sync). Provided by the page that shows it, so its state
 * lives as long as that page.
 */
@Injectable()
export class SyncService {
  private readonly api = inject(ApiService);
  private readonly bridge = inject(NativeBridgeService);
  private readonly backend = inject(BackendUrlService);
  private readonly notify = inject(NotifyService);
  private readonly store = inject(OrgStore);
  private left = false;

  private readonly rowStates = signal<Record<string, SyncRowState>>(
    Object.fromEntries(this.store.orgs().map((org) => [org.org_slug, { ...IDLE_SYNC_ROW }])),
  );
  private readonly pendingAnalysis = signal<PreSyncAnalysis | null>(null);
  private pending: PendingSync | null = null;
  private readonly pendingSlug = signal<string | null>(null);

  /** Each organisation's sync row, by slug. */
  readonly rows = this.rowStates.asReadonly();
  /** The analysis waiting for the user's word before the sync overwrites anything; null when none. */
  readonly analysis = this.pendingAnalysis.asReadonly();
  /** The organisation the waiting analysis is for. */
  readonly analysisFor = this.pendingSlug.asReadonly();

  /** The tag reading under way or done; a sync waits for it. */
  private tagsLoading: Promise<void> = Promise.resolve();

  constructor() {
    inject(DestroyRef).onDestroy(() => (this.left = true));
  }

  row(slug: string): SyncRowState {
    return this.rowStates()[slug] ?? IDLE_SYNC_ROW;
  }

  updateAvailable(slug: string): boolean {
    const row = this.row(slug);
    return row.remoteTag !== null && row.remoteTag !== row.localTag;
  }

  /** Fills in the tags, one organisation after the other; a platform that does not answer leaves them empty. */
  loadTags(): Promise<void> {
    const loading = this.readTags();
    this.tagsLoading = loading;
    return loading;
  }

  private async readTags(): Promise<void> {
    let remote: Map<string, string | null>;
    try {
      const answer = await firstValueFrom(this.api.getMyOrgs());
      if (!Array.isArray(answer?.orgs)) return;
      // No published version is no tag, not an empty one.
      remote = new Map(answer.orgs.map((entry) => [entry.slug, entry.lastVersion || null]));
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
          localTag = state?.local_tag || null;
        } catch {
          localTag = null;
        }
      }
      this.patch(slug, { remoteTag: remote.get(slug) ?? null, localTag });
    }
  }

  /** Analyses, then syncs at once, or holds the sync for `confirmImpact` when the analysis warns. */
  async sync(org: OrgMeta): Promise<SyncOutcome> {
    const slug = org.org_slug;
    if (this.row(slug).syncing) return 'refused';
    if (!this.bridge.isDesktop) {
      this.notify.warning('Sync solo disponible en el cliente de escritorio.');
      return 'refused';
    }
    this.patch(slug, { syncing: true, error: null, backupDir: null });
    // The tag recorded is the remote one: wait until it is known.
    await this.tagsLoading;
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
      this.fail(slug, 'No se pudo analizar antes de sincronizar', error);
      return 'failed';
    }
    if (analysis?.has_warnings) {
      this.patch(slug, { syncing: false });
      this.pending = { org, token, tag };
      this.pendingSlug.set(slug);
      this.pendingAnalysis.set(analysis);
      return 'awaiting-confirmation';
    }
    return this.runSync(org, token, tag);
  }

  /** Drops the held sync; nothing is written. */
  cancelImpact(): void {
    this.pendingAnalysis.set(null);
    this.pendingSlug.set(null);
    this.pending = null;
  }

  /** Runs the held sync. */
  async confirmImpact(): Promise<SyncOutcome> {
    const pending = this.pending;
    this.cancelImpact();
    if (!pending) return 'refused';
    this.patch(pending.org.org_slug, { syncing: true, error: null });
    return this.runSync(pending.org, pending.token, pending.tag);
  }

  private async runSync(org: OrgMeta, token: string, tag: string): Promise<SyncOutcome> {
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
        backupDir: result.backup_dir ?? null,
      });
      this.notify.info(
        result.backup_dir
          ? `Sincronizado: ${result.written} archivos en ${result.root}. Copia de tus cambios en ${result.backup_dir}`
          : `Sincronizado: ${result.written} archivos en ${result.root}`,
      );
      return 'synced';
    } catch (error) {
      this.fail(slug, 'No se pudo sincronizar', error);
      return 'failed';
    }
  }

  private fail(slug: string, action: string, error: unknown): void {
    const report = describeFailure(error);
    this.patch(slug, { syncing: false, error: { action, ...report } });
    // The toast says what the card says, the native text beside the cause.
    const beside = report.original ? ` (${report.original})` : '';
    this.notify.error(`${action}: ${report.cause}${beside}`);
  }

  private patch(slug: string, change: Partial<SyncRowState>): void {
    this.rowStates.update((rows) => ({
      ...rows,
      [slug]: { ...(rows[slug] ?? IDLE_SYNC_ROW), ...change },
    }));
  }
}
