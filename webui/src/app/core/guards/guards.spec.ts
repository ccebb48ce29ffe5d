import { Component } from '@angular/core';
import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';

import { Identity } from '../identity';
import { OrgStore } from '../org-store';
import { PermissionsService } from '../permissions.service';
import { ToastService } from '../toast.service';
import { authGuard } from './auth.guard';
import { capabilityGuard } from './capability.guard';
import { FakeBridge } from '../../testing/fake-bridge';
import { org } from '../../testing/orgs';
import { answerOrgReads, loadIdentity } from '../../testing/sign-in';

@Component({ template: '' })
class Blank {}

function identity(scope: string): Identity {
  return { fullName: 'Ana', email: 'a@x', token: { scope }, orgs: [] };
}

describe('route guards', () => {
  let router: Router;
  let store: OrgStore;
  let permissions: PermissionsService;
  let toasts: ToastService;
  let bridge: FakeBridge;
  let http: HttpTestingController;

  beforeEach(async () => {
    bridge = new FakeBridge();
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideHttpClient(),
        provideHttpClientTesting(),
        provideRouter([
          { path: 'login', component: Blank },
          {
            path: '',
            canActivate: [authGuard],
            children: [
              { path: 'mis-orgs', component: Blank },
              {
                path: 'users',
                component: Blank,
                canActivate: [capabilityGuard],
                data: { capability: 'isAdminOrAbove' },
              },
              {
                path: 'dashboard',
                component: Blank,
                canActivate: [capabilityGuard],
                data: { capability: 'canViewDashboard' },
              },
              {
                path: 'odd',
                component: Blank,
                canActivate: [capabilityGuard],
                data: { capability: 'me' },
              },
              { path: 'free', component: Blank, canActivate: [capabilityGuard] },
            ],
          },
        ]),
      ],
    });
    router = TestBed.inject(Router);
    store = TestBed.inject(OrgStore);
    permissions = TestBed.inject(PermissionsService);
    toasts = TestBed.inject(ToastService);
    http = TestBed.inject(HttpTestingController);
  });

  async function signIn(slug: string | null, token: string | null) {
    answerOrgReads(bridge, slug ? [org(slug)] : [], slug, slug && token ? { [slug]: token } : {});
    await store.load();
  }

  const logIn = () => signIn('acme', 'tok');

  describe('authGuard', () => {
    it.each([
      ['no active organisation', null, null],
      ['an active organisation without a token', 'acme', null],
    ])('with %s every page leads to the login page', async (_label, slug, token) => {
      await signIn(slug, token);
      expect(store.isLoggedIn()).toBe(false);
      await router.navigateByUrl('/mis-orgs');
      expect(router.url).toBe('/login');
      await router.navigateByUrl('/free');
      expect(router.url).toBe('/login');
    });

    it('lets a logged-in user in', async () => {
      await logIn();
      await router.navigateByUrl('/mis-orgs');
      expect(router.url).toBe('/mis-orgs');
    });
  });

  describe('capabilityGuard', () => {
    beforeEach(logIn);

    it.each([
      ['READ', '/users', '/mis-orgs'],
      ['WRITE', '/users', '/mis-orgs'],
      ['ADMIN', '/users', '/users'],
      ['SUPERADMIN', '/users', '/users'],
      ['ADMIN', '/dashboard', '/mis-orgs'],
      ['SUPERADMIN', '/dashboard', '/dashboard'],
    ])('scope %s opening %s lands on %s', async (scope, target, landing) => {
      await loadIdentity(permissions, http, identity(scope));
      await router.navigateByUrl(target);
      expect(router.url).toBe(landing);
      const refused = landing !== target;
      expect(toasts.list().map((t) => t.message)).toEqual(
        refused ? ['Sin permisos para acceder a esta sección'] : [],
      );
      if (refused) expect(toasts.list()[0].kind).toBe('danger');
    });

    it('lets the route pass while no identity is loaded', async () => {
      await loadIdentity(permissions, http, null);
      await router.navigateByUrl('/dashboard');
      expect(router.url).toBe('/dashboard');
      expect(toasts.list()).toEqual([]);
    });

    it('lets a route pass that names no capability or a member that is not a check', async () => {
      await loadIdentity(permissions, http, identity('READ'));
      await router.navigateByUrl('/free');
      expect(router.url).toBe('/free');
      await router.navigateByUrl('/odd');
      expect(router.url).toBe('/odd');
    });
  });
});
