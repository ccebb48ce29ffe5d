import { Injectable, computed, inject, signal } from '@angular/core';

import { NativeBridgeService } from './native-bridge.service';
import { OrgMeta } from './org-meta';

/**
 * The organisations the user joined, the active one and its token. The list
 * and the active slug live in the native organisations store, tokens in the
 * credential store; the active token is held here in memory only and never
 * goes to browser storage. Outside the desktop app the store works on memory.
 */
@Injectable({ providedIn: 'root' })
export class OrgStore {
  private readonly bridge = inject(NativeBridgeService);

  private readonly orgList = signal<OrgMeta[]>([]);
  private readonly activeSlug = signal<string | null>(null);
  private readonly token = signal<string | null>(null);

  readonly orgs = this.orgList.asReadonly();
  readonly activeOrgSlug = this.activeSlug.asReadonly();
  readonly activeToken = this.token.asReadonly();
  readonly activeOrg = computed(
    () => this.orgs().find((org) => org.org_slug === this.activeOrgSlug()) ?? null,
  );
  readonly isLoggedIn = computed(() => !!this.activeOrgSlug() && !!this.activeToken());

  async load(): Promise<void> {
    if (!this.bridge.isDesktop) return;
    // Both reads start before either is awaited; a failure leaves the store as it was.
    const [orgs, active] = await Promise.all([
      this.bridge.invoke('org_list'),
      this.bridge.invoke('org_get_active'),
    ]);
    this.orgList.set(orgs ?? []);
    this.activeSlug.set(active ?? null);
    if (active) this.token.set(await this.readToken(active));
  }

  async addOrUpdate(meta: OrgMeta, token: string): Promise<void> {
    if (!this.bridge.isDesktop) {
      this.orgList.update((orgs) => replaceOrAppend(orgs, meta));
      this.activeSlug.set(meta.org_slug);
      this.token.set(token);
      return;
    }
    await this.bridge.invoke('org_save_token', { slug: meta.org_slug, token });
    this.orgList.set((await this.bridge.invoke('org_upsert', { meta })) ?? []);
    await this.setActive(meta.org_slug);
  }

  async setActive(slug: string): Promise<void> {
    if (!this.bridge.isDesktop) {
      this.activeSlug.set(slug);
      return;
    }
    await this.bridge.invoke('org_set_active', { slug });
    this.activeSlug.set(slug);
    this.token.set(await this.readToken(slug));
  }

  async remove(slug: string): Promise<void> {
    const wasActive = slug === this.activeOrgSlug();
    if (!this.bridge.isDesktop) {
      const remaining = this.orgs().filter((org) => org.org_slug !== slug);
      this.orgList.set(remaining);
      if (wasActive) {
        this.activeSlug.set(remaining[0]?.org_slug ?? null);
        this.token.set(null);
      }
      return;
    }
    const remaining = (await this.bridge.invoke('org_remove', { slug })) ?? [];
    this.orgList.set(remaining);
    if (!wasActive) return;
    const next = remaining[0]?.org_slug ?? null;
    this.activeSlug.set(next);
    this.token.set(next ? await this.readToken(next) : null);
  }

  /** Makes `token` the one requests carry (none: no active token), leaving the stored organisations alone. */
  useToken(token: string | null): void {
    this.token.set(token);
  }

  /**
   * Holds an organisation and its token in memory only, active, when the
   * credential store refused them; nothing is written.
   */
  keepInMemory(meta: OrgMeta, token: string): void {
    this.orgList.update((orgs) => replaceOrAppend(orgs, meta));
    this.activeSlug.set(meta.org_slug);
    this.token.set(token);
  }

  async logoutCurrent(): Promise<void> {
    const slug = this.activeOrgSlug();
    if (slug) await this.remove(slug);
  }

  async refreshActiveToken(): Promise<string | null> {
    const slug = this.activeOrgSlug();
    if (!slug || !this.bridge.isDesktop) return this.activeToken();
    const token = await this.readToken(slug);
    this.token.set(token);
    return token;
  }

  /** A token that cannot be read (no entry, store locked) means "not logged in", not an error. */
  private async readToken(slug: string): Promise<string | null> {
    try {
      return await this.bridge.invoke('org_get_token', { slug });
    } catch {
      return null;
    }
  }
}

function replaceOrAppend(orgs: OrgMeta[], meta: OrgMeta): OrgMeta[] {
  const index = orgs.findIndex((org) => org.org_slug === meta.org_slug);
  if (index < 0) return [...orgs, meta];
  const copy = [...orgs];
  copy[index] = meta;
  return copy;
}
