import { TestBed } from '@angular/core/testing';

import { FakeBridge } from '../testing/fake-bridge';
import { org } from '../testing/orgs';
import { OrgStore } from './org-store';

function storeWith(bridge: FakeBridge): OrgStore {
  TestBed.configureTestingModule({ providers: [bridge.provider()] });
  return TestBed.inject(OrgStore);
}

/** A native side that keeps an organisations list and tokens like the real commands do. */
function nativeStore(orgs = [org('acme'), org('beta')], active: string | null = 'acme') {
  const tokens = new Map<string, string>(orgs.map((o) => [o.org_slug, `tok-${o.org_slug}`]));
  const state = { orgs: [...orgs], active };
  const bridge = new FakeBridge()
    .answer('org_list', () => state.orgs)
    .answer('org_get_active', () => state.active)
    .answer('org_get_token', (args) => {
      const token = tokens.get(String(args?.['slug']));
      if (token === undefined)
        throw 'keyring read failed: No matching entry found in secure storage';
      return token;
    })
    .answer(
      'org_save_token',
      (args) => void tokens.set(String(args?.['slug']), String(args?.['token'])),
    )
    .answer('org_set_active', (args) => void (state.active = String(args?.['slug'])))
    .answer('org_upsert', (args) => {
      const meta = args?.['meta'] as ReturnType<typeof org>;
      const index = state.orgs.findIndex((o) => o.org_slug === meta.org_slug);
      if (index < 0) state.orgs.push(meta);
      else state.orgs[index] = meta;
      if (!state.active) state.active = meta.org_slug;
      return state.orgs;
    })
    .answer('org_remove', (args) => {
      const slug = String(args?.['slug']);
      state.orgs = state.orgs.filter((o) => o.org_slug !== slug);
      tokens.delete(slug);
      if (state.active === slug) state.active = state.orgs[0]?.org_slug ?? null;
      return state.orgs;
    });
  return { bridge, tokens, state };
}

describe('OrgStore', () => {
  describe('load', () => {
    it('reads the list and the active slug together, then the active token', async () => {
      const { bridge } = nativeStore();
      const store = storeWith(bridge);

      await store.load();

      expect(bridge.commands()).toEqual(['org_list', 'org_get_active', 'org_get_token']);
      expect(bridge.calls[2].args).toEqual({ slug: 'acme' });
      expect(store.orgs().map((o) => o.org_slug)).toEqual(['acme', 'beta']);
      expect(store.activeOrg()?.org_slug).toBe('acme');
      expect(store.activeToken()).toBe('tok-acme');
      expect(store.isLoggedIn()).toBe(true);
    });

    it('starts both reads before awaiting either', async () => {
      let releaseList!: (value: unknown) => void;
      const bridge = new FakeBridge()
        .answer('org_list', () => new Promise((resolve) => (releaseList = resolve)))
        .answer('org_get_active', null);
      const store = storeWith(bridge);

      const loading = store.load();
      await Promise.resolve();
      expect(bridge.commands()).toEqual(['org_list', 'org_get_active']);
      releaseList([]);
      await loading;
    });

    it('on a first start (no file: empty list, no active slug) is logged out and asks for no token', async () => {
      const bridge = new FakeBridge().answer('org_list', null).answer('org_get_active', null);
      const store = storeWith(bridge);

      await store.load();

      expect(store.orgs()).toEqual([]);
      expect(store.activeOrgSlug()).toBeNull();
      expect(store.isLoggedIn()).toBe(false);
      expect(bridge.commands()).not.toContain('org_get_token');
    });

    it('turns a missing credential entry into no token, so the user is logged out', async () => {
      const { bridge, tokens } = nativeStore();
      tokens.delete('acme');
      const store = storeWith(bridge);

      await store.load();

      expect(store.activeOrgSlug()).toBe('acme');
      expect(store.activeToken()).toBeNull();
      expect(store.isLoggedIn()).toBe(false);
    });

    it('passes a failed list read on and keeps what it held', async () => {
      const { bridge } = nativeStore([org('kept')], null);
      const store = storeWith(bridge);
      await store.load();
      bridge
        .fail('org_list', 'parse orgs.json: expected value at line 1 column 1')
        .answer('org_get_active', 'acme');

      await expect(store.load()).rejects.toBe('parse orgs.json: expected value at line 1 column 1');
      expect(store.orgs().map((o) => o.org_slug)).toEqual(['kept']);
      expect(store.activeOrgSlug()).toBeNull();
    });

    it('in a plain browser stays empty and calls nothing', async () => {
      const bridge = new FakeBridge(false);
      const store = storeWith(bridge);
      await store.load();
      expect(bridge.calls).toEqual([]);
      expect(store.orgs()).toEqual([]);
    });
  });

  describe('addOrUpdate', () => {
    it('saves the token, stores the record, then makes it active and reads its token back', async () => {
      const { bridge } = nativeStore([], null);
      const store = storeWith(bridge);

      await store.addOrUpdate(org('acme'), 'secret');

      expect(bridge.commands()).toEqual([
        'org_save_token',
        'org_upsert',
        'org_set_active',
        'org_get_token',
      ]);
      expect(bridge.calls[0].args).toEqual({ slug: 'acme', token: 'secret' });
      expect(bridge.calls[1].args).toEqual({ meta: org('acme') });
      expect(store.activeOrgSlug()).toBe('acme');
      expect(store.activeToken()).toBe('secret');
      expect(store.isLoggedIn()).toBe(true);
    });

    it('replaces a stored organisation in place, keeping the order', async () => {
      const { bridge } = nativeStore([org('acme'), org('beta'), org('gamma')], 'acme');
      const store = storeWith(bridge);
      await store.load();

      await store.addOrUpdate(org('beta', { org_name: 'Beta renamed' }), 'new');

      expect(store.orgs().map((o) => o.org_name)).toEqual([
        'Org acme',
        'Beta renamed',
        'Org gamma',
      ]);
      expect(store.activeOrgSlug()).toBe('beta');
    });

    it('stops at a failed token write and changes nothing', async () => {
      const bridge = new FakeBridge().fail('org_save_token', 'keyring write failed: locked');
      const store = storeWith(bridge);

      await expect(store.addOrUpdate(org('acme'), 'secret')).rejects.toBe(
        'keyring write failed: locked',
      );
      expect(bridge.commands()).toEqual(['org_save_token']);
      expect(store.orgs()).toEqual([]);
      expect(store.activeOrgSlug()).toBeNull();
    });

    it('in a plain browser works on memory', async () => {
      const bridge = new FakeBridge(false);
      const store = storeWith(bridge);
      await store.addOrUpdate(org('acme'), 'first');
      await store.addOrUpdate(org('beta'), 'second');

      await store.addOrUpdate(org('acme', { org_name: 'Acme 2' }), 'secret');

      expect(bridge.calls).toEqual([]);
      expect(store.orgs().map((o) => o.org_name)).toEqual(['Acme 2', 'Org beta']);
      expect(store.activeOrgSlug()).toBe('acme');
      expect(store.activeToken()).toBe('secret');
    });
  });

  describe('setActive', () => {
    it('leaves everything as it was when the native side refuses the slug', async () => {
      const { bridge } = nativeStore();
      bridge.fail('org_set_active', "org 'zzz' not in store");
      const store = storeWith(bridge);
      await store.load();

      await expect(store.setActive('zzz')).rejects.toBe("org 'zzz' not in store");
      expect(store.activeOrgSlug()).toBe('acme');
      expect(store.activeToken()).toBe('tok-acme');
    });

    it('has no token when the new active organisation has none stored', async () => {
      const { bridge, tokens } = nativeStore();
      tokens.delete('beta');
      const store = storeWith(bridge);
      await store.load();

      await store.setActive('beta');

      expect(store.activeOrgSlug()).toBe('beta');
      expect(store.activeToken()).toBeNull();
    });
  });

  describe('remove and logoutCurrent', () => {
    it('removing the active organisation makes the first remaining one active with its token', async () => {
      const { bridge } = nativeStore([org('acme'), org('beta'), org('gamma')], 'acme');
      const store = storeWith(bridge);
      await store.load();

      await store.logoutCurrent();

      expect(bridge.calls.find((c) => c.command === 'org_remove')?.args).toEqual({ slug: 'acme' });
      expect(store.orgs().map((o) => o.org_slug)).toEqual(['beta', 'gamma']);
      expect(store.activeOrgSlug()).toBe('beta');
      expect(store.activeToken()).toBe('tok-beta');
    });

    it('removing the last organisation leaves no active slug and no token', async () => {
      const { bridge } = nativeStore([org('acme')], 'acme');
      const store = storeWith(bridge);
      await store.load();

      await store.remove('acme');

      expect(store.orgs()).toEqual([]);
      expect(store.activeOrgSlug()).toBeNull();
      expect(store.activeToken()).toBeNull();
      expect(store.isLoggedIn()).toBe(false);
    });

    it('removing an organisation that is not active leaves the active slug and token untouched', async () => {
      const { bridge } = nativeStore();
      const store = storeWith(bridge);
      await store.load();
      const before = bridge.calls.length;

      await store.remove('beta');

      expect(bridge.commands().slice(before)).toEqual(['org_remove']);
      expect(store.activeOrgSlug()).toBe('acme');
      expect(store.activeToken()).toBe('tok-acme');
    });

    it('logoutCurrent with no active organisation calls nothing', async () => {
      const bridge = new FakeBridge();
      const store = storeWith(bridge);
      await store.logoutCurrent();
      expect(bridge.calls).toEqual([]);
    });

    it('in a plain browser drops the entry and the token of the active one', async () => {
      const store = storeWith(new FakeBridge(false));
      await store.addOrUpdate(org('beta'), 'b');
      await store.addOrUpdate(org('acme'), 't');

      await store.remove('acme');

      expect(store.orgs().map((o) => o.org_slug)).toEqual(['beta']);
      expect(store.activeOrgSlug()).toBe('beta');
      expect(store.activeToken()).toBeNull();
    });
  });

  describe('refreshActiveToken', () => {
    it('reads the token again, and answers none when it is gone', async () => {
      const { bridge, tokens } = nativeStore();
      const store = storeWith(bridge);
      await store.load();

      tokens.set('acme', 'rotated');
      await expect(store.refreshActiveToken()).resolves.toBe('rotated');
      tokens.delete('acme');
      await expect(store.refreshActiveToken()).resolves.toBeNull();
      expect(store.activeToken()).toBeNull();
    });

    it('without an active organisation answers the current token and calls nothing', async () => {
      const bridge = new FakeBridge();
      const store = storeWith(bridge);
      await expect(store.refreshActiveToken()).resolves.toBeNull();
      expect(bridge.calls).toEqual([]);
    });
  });
});
