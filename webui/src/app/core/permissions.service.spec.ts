import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';

import { Identity } from './identity';
import { PermissionsService } from './permissions.service';
import { loadIdentity } from '../testing/sign-in';

function identity(scope: string | null, orgs: Identity['orgs'] = []): Identity {
  return {
    fullName: 'Ana Pérez',
    email: 'ana@example.com',
    token: scope === null ? null : { scope },
    orgs,
  };
}

describe('PermissionsService', () => {
  let permissions: PermissionsService;
  let http: HttpTestingController;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [provideHttpClient(), provideHttpClientTesting()],
    });
    permissions = TestBed.inject(PermissionsService);
    http = TestBed.inject(HttpTestingController);
  });

  const know = (me: Identity | null) => loadIdentity(permissions, http, me);

  it.each([
    // scope, isSuperadmin, isAdminOrAbove, superadmin-only checks
    ['SUPERADMIN', true, true, true],
    ['superadmin', true, true, true],
    ['ADMIN', false, true, false],
    ['admin', false, true, false],
    ['READ', false, false, false],
    ['WRITE', false, false, false],
  ])(
    'scope %s: superadmin %s, admin or above %s, platform checks %s',
    async (scope, superadmin, adminOrAbove, platform) => {
      await know(identity(scope));
      expect(permissions.scope()).toBe(scope.toUpperCase());
      expect(permissions.isSuperadmin()).toBe(superadmin);
      expect(permissions.isAdminOrAbove()).toBe(adminOrAbove);
      for (const check of [
        permissions.canCreateOrg(),
        permissions.canDeleteOrg(),
        permissions.canManageUsers(),
        permissions.canViewAudit(),
        permissions.canViewDashboard(),
        permissions.canRecoverBootstrap(),
      ]) {
        expect(check).toBe(platform);
      }
    },
  );

  it.each([
    ['no identity', null],
    ['no token', identity(null)],
    ['a token without scope', { fullName: 'A', email: 'a@x', token: {} } as Identity],
    ['an empty scope', identity('')],
  ])('with %s there is no scope and every check answers false', async (_label, me) => {
    await know(me);
    expect(permissions.scope()).toBeNull();
    expect(permissions.isAdminOrAbove()).toBe(false);
    expect(permissions.canManageTokens('acme')).toBe(false);
    expect(permissions.canApproveProposals('acme')).toBe(false);
  });

  it('reads membership roles by exact slug, upper-casing the role', async () => {
    await know(
      identity('READ', [
        { slug: 'acme', name: 'Acme', role: 'owner' },
        { slug: 'beta', name: 'Beta', role: 'Admin' },
        { slug: 'gamma', name: 'Gamma', role: 'member' },
        { slug: 'delta', name: 'Delta' },
      ]),
    );
    expect(permissions.roleIn('acme')).toBe('OWNER');
    expect(permissions.roleIn('ACME')).toBeNull();
    expect(permissions.roleIn('delta')).toBeNull();

    expect(permissions.canManageTokens('acme')).toBe(true);
    expect(permissions.canEditOrg('acme')).toBe(true);
    expect(permissions.canManageTokens('beta')).toBe(false);
    expect(permissions.canApproveProposals('acme')).toBe(true);
    expect(permissions.canApproveProposals('beta')).toBe(true);
    expect(permissions.canApproveProposals('gamma')).toBe(false);
    expect(permissions.canApproveProposals('nope')).toBe(false);
  });

  it('without a slug only a superadmin may manage tokens or approve', async () => {
    await know(identity('ADMIN', [{ slug: 'acme', name: 'Acme', role: 'OWNER' }]));
    expect(permissions.canManageTokens()).toBe(false);
    expect(permissions.canApproveProposals(null)).toBe(false);
    await know(identity('SUPERADMIN'));
    expect(permissions.canManageTokens()).toBe(true);
    expect(permissions.canEditOrg()).toBe(true);
    expect(permissions.canApproveProposals()).toBe(true);
  });

  describe('load', () => {
    it('stores and answers the identity', async () => {
      const http = TestBed.inject(HttpTestingController);
      const loading = permissions.load();
      http.expectOne('/api/v1/me').flush(identity('ADMIN'));
      await expect(loading).resolves.toEqual(identity('ADMIN'));
      expect(permissions.isAdminOrAbove()).toBe(true);
    });

    it('stores and answers none on failure, without rejecting', async () => {
      const http = TestBed.inject(HttpTestingController);
      await know(identity('ADMIN'));
      const loading = permissions.load();
      http.expectOne('/api/v1/me').flush('gone', { status: 401, statusText: 'Unauthorized' });
      await expect(loading).resolves.toBeNull();
      expect(permissions.me()).toBeNull();
    });

    it('forget drops the identity and every capability with it', async () => {
      await know(identity('SUPERADMIN'));
      permissions.forget();
      expect(permissions.me()).toBeNull();
      expect(permissions.isSuperadmin()).toBe(false);
    });
  });
});
