import { Injectable, computed, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { ApiService } from './api.service';
import { Identity } from './identity';

/**
 * The identity behind the active token and the capabilities derived from it.
 * Scopes and roles are compared without regard to case.
 */
@Injectable({ providedIn: 'root' })
export class PermissionsService {
  private readonly api = inject(ApiService);

  private readonly identity = signal<Identity | null>(null);

  readonly me = this.identity.asReadonly();
  readonly scope = computed(() => {
    const scope = this.me()?.token?.scope;
    return typeof scope === 'string' && scope !== '' ? scope.toUpperCase() : null;
  });
  readonly isSuperadmin = computed(() => this.scope() === 'SUPERADMIN');
  readonly isAdminOrAbove = computed(
    () => this.scope() === 'ADMIN' || this.scope() === 'SUPERADMIN',
  );

  setIdentity(identity: Identity | null): void {
    this.identity.set(identity);
  }

  canCreateOrg(): boolean {
    return this.isSuperadmin();
  }

  canDeleteOrg(): boolean {
    return this.isSuperadmin();
  }

  canManageUsers(): boolean {
    return this.isSuperadmin();
  }

  canViewAudit(): boolean {
    return this.isSuperadmin();
  }

  canViewDashboard(): boolean {
    return this.isSuperadmin();
  }

  canRecoverBootstrap(): boolean {
    return this.isSuperadmin();
  }

  canManageTokens(slug?: string | null): boolean {
    return this.isSuperadmin() || (!!slug && this.roleIn(slug) === 'OWNER');
  }

  canEditOrg(slug?: string | null): boolean {
    return this.canManageTokens(slug);
  }

  canApproveProposals(slug?: string | null): boolean {
    if (this.isSuperadmin()) return true;
    if (!slug) return false;
    const role = this.roleIn(slug);
    return role === 'OWNER' || role === 'ADMIN';
  }

  /** The upper-cased role of the membership with exactly this slug. */
  roleIn(slug: string): string | null {
    const role = this.me()?.orgs?.find((org) => org.slug === slug)?.role;
    return typeof role === 'string' && role !== '' ? role.toUpperCase() : null;
  }

  /** The identity request under way, if any: a guard that needs the identity waits for it. */
  private pending: Promise<Identity | null> | null = null;

  /** Settles once no identity request is under way. */
  async settled(): Promise<void> {
    while (this.pending) await this.pending;
  }

  /** Asks the platform who the active token belongs to; any failure stores none. Never rejects. */
  load(): Promise<Identity | null> {
    const loading = this.fetchIdentity().finally(() => {
      if (this.pending === loading) this.pending = null;
    });
    this.pending = loading;
    return loading;
  }

  private async fetchIdentity(): Promise<Identity | null> {
    let identity: Identity | null = null;
    try {
      identity = await firstValueFrom(this.api.me());
    } catch {
      identity = null;
    }
    this.identity.set(identity);
    return identity;
  }

  /** Drops the identity, as when its token is logged out. */
  forget(): void {
    this.identity.set(null);
  }
}

/** The checks a route may name in its `capability` data, each answering for the current identity. */
export const CAPABILITY_CHECKS: Readonly<
  Record<string, (permissions: PermissionsService) => boolean>
> = {
  isSuperadmin: (p) => p.isSuperadmin(),
  isAdminOrAbove: (p) => p.isAdminOrAbove(),
  canCreateOrg: (p) => p.canCreateOrg(),
  canDeleteOrg: (p) => p.canDeleteOrg(),
  canManageUsers: (p) => p.canManageUsers(),
  canViewAudit: (p) => p.canViewAudit(),
  canViewDashboard: (p) => p.canViewDashboard(),
  canRecoverBootstrap: (p) => p.canRecoverBootstrap(),
  canManageTokens: (p) => p.canManageTokens(),
  canEditOrg: (p) => p.canEditOrg(),
  canApproveProposals: (p) => p.canApproveProposals(),
};
