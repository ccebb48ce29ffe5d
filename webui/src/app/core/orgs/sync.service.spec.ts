import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { from, of, throwError } from 'rxjs';

import { FakeBridge } from '../../testing/fake-bridge';
import { org } from '../../testing/orgs';
import { ApiService } from '../api.service';
import { BackendUrlService } from '../backend-url.service';
import { OrgStore } from '../org-store';
import { ToastService } from '../toast.service';
import { PreSyncAnalysis } from './records';
import { SyncService } from './sync.service';

const ACME = org('acme');
const BETA = org('beta');
const QUIET: PreSyncAnalysis = { files: [], has_warnings: false };
const WARNING: PreSyncAnalysis = {
  files: [{ path: 'skills/a/SKILL.md', kind: 'modified' }],
  has_warnings: true,
};

function setUp(options: { analysis?: PreSyncAnalysis; remote?: unknown; desktop?: boolean } = {}) {
  const bridge = new FakeBridge(options.desktop ?? true)
    .answer('get_sync_state', (a) => ({ local_tag: a!['slug'] === 'acme' ? 'v1' : null }))
    .answer('org_get_token', (a) => `tok-${String(a!['slug'])}`)
    .answer('pre_sync_analysis', options.analysis ?? QUIET)
    .answer('sync_org_full', { installed_at: 'epoch:1', root: '/home/ana/.claude', written: 7 });
  const remote =
    options.remote ?? of({ orgs: [{ slug: 'acme', lastVersion: 'v2' }, { slug: 'beta' }] });
  TestBed.resetTestingModule();
  TestBed.configureTestingModule({
    providers: [
      SyncService,
      bridge.provider(),
      { provide: ApiService, useValue: { getMyOrgs: () => remote } },
      { provide: OrgStore, useValue: { orgs: signal([ACME, BETA]) } },
      { provide: BackendUrlService, useValue: { url: () => 'http://rest.test' } },
    ],
  });
  const toasts = () =>
    TestBed.inject(ToastService)
      .list()
      .map((toast) => `${toast.kind}: ${toast.message}`);
  return { bridge, syncs: TestBed.inject(SyncService), toasts };
}

describe('SyncService', () => {
  it('loads both tags per organisation; an installed tag that cannot be read stays empty', async () => {
    const { bridge, syncs } = setUp();
    bridge.answer('get_sync_state', (a) => {
      if (a!['slug'] === 'beta') throw 'boom';
      return { local_tag: 'v1' };
    });
    await syncs.loadTags();
    expect(syncs.row('acme')).toMatchObject({ localTag: 'v1', remoteTag: 'v2' });
    expect(syncs.row('beta')).toMatchObject({ localTag: null, remoteTag: null });
    expect(syncs.updateAvailable('acme')).toBe(true);
    expect(syncs.updateAvailable('beta')).toBe(false);
  });

  it('leaves every row idle when the platform does not answer, and asks the native side nothing', async () => {
    const { bridge, syncs } = setUp({ remote: throwError(() => new Error('down')) });
    await syncs.loadTags();
    expect(syncs.row('acme')).toEqual({
      syncing: false,
      localTag: null,
      remoteTag: null,
      error: null,
      written: null,
      backupDir: null,
    });
    expect(bridge.calls).toEqual([]);
  });

  it('without warnings syncs at once with the token it read and the published tag', async () => {
    const { bridge, syncs, toasts } = setUp();
    await syncs.loadTags();
    bridge.calls.length = 0;

    expect(await syncs.sync(ACME)).toBe('synced');

    const source = { serverUrl: 'http://rest.test', orgSlug: 'acme', token: 'tok-acme' };
    expect(bridge.calls).toEqual([
      { command: 'org_get_token', args: { slug: 'acme' } },
      { command: 'pre_sync_analysis', args: source },
      { command: 'sync_org_full', args: { ...source, newTag: 'v2' } },
    ]);
    expect(syncs.row('acme')).toMatchObject({ syncing: false, localTag: 'v2', written: 7 });
    expect(syncs.analysis()).toBeNull();
    expect(toasts()).toEqual(['info: Sincronizado: 7 archivos en /home/ana/.claude']);
  });

  it('says on the row and in the toast where it kept copies of changed files, and forgets it on the next sync', async () => {
    const { bridge, syncs, toasts } = setUp();
    bridge.answer('sync_org_full', {
      installed_at: 'epoch:1',
      root: '/home/ana/.claude',
      written: 7,
      backup_dir: '/home/ana/.tarvo-dev/backups/20260101T000000Z',
    });
    await syncs.sync(ACME);
    expect(syncs.row('acme').backupDir).toBe('/home/ana/.tarvo-dev/backups/20260101T000000Z');
    expect(toasts().at(-1)).toContain('/home/ana/.tarvo-dev/backups/20260101T000000Z');

    bridge.answer('sync_org_full', {
      installed_at: 'epoch:2',
      root: '/home/ana/.claude',
      written: 0,
      backup_dir: null,
    });
    await syncs.sync(ACME);
    expect(syncs.row('acme').backupDir).toBeNull();
  });

  it('an empty published version is no tag, so no notice; a sync pressed early waits for the tags', async () => {
    let publish!: (value: unknown) => void;
    const { bridge, syncs } = setUp({
      remote: from(
        new Promise((resolve) => (publish = resolve)).then(() => ({
          orgs: [
            { slug: 'acme', lastVersion: 'v3' },
            { slug: 'beta', lastVersion: '' },
          ],
        })),
      ),
    });
    const loading = syncs.loadTags();
    const synced = syncs.sync(ACME);
    await new Promise((resolve) => setTimeout(resolve));
    expect(bridge.commands()).not.toContain('sync_org_full');
    publish(null);
    await loading;
    await synced;
    expect(bridge.calls.find((c) => c.command === 'sync_org_full')?.args).toMatchObject({
      newTag: 'v3',
    });
    expect(syncs.row('beta').remoteTag).toBeNull();
    expect(syncs.updateAvailable('beta')).toBe(false);
  });

  it('without a published tag sends "unknown" and records no installed tag', async () => {
    const { bridge, syncs } = setUp();
    await syncs.sync(BETA);
    expect(bridge.calls.at(-1)?.args).toMatchObject({ newTag: 'unknown' });
    expect(syncs.row('beta')).toMatchObject({ localTag: null, written: 7 });
  });

  it('holds a sync that would overwrite until confirmed, then runs it with what it read before', async () => {
    const { bridge, syncs } = setUp({ analysis: WARNING });
    await syncs.loadTags();

    expect(await syncs.sync(ACME)).toBe('awaiting-confirmation');
    expect(syncs.analysis()).toEqual(WARNING);
    expect(syncs.row('acme').syncing).toBe(false);
    expect(bridge.commands()).not.toContain('sync_org_full');

    bridge.answer('org_get_token', 'a-newer-token');
    expect(await syncs.confirmImpact()).toBe('synced');
    expect(bridge.calls.at(-1)?.args).toMatchObject({ token: 'tok-acme', newTag: 'v2' });
    expect(syncs.analysis()).toBeNull();
  });

  it('a cancelled hold writes nothing, and a later confirmation has nothing to run', async () => {
    const { bridge, syncs } = setUp({ analysis: WARNING });
    await syncs.sync(ACME);
    syncs.cancelImpact();
    expect(syncs.analysis()).toBeNull();
    expect(await syncs.confirmImpact()).toBe('refused');
    expect(bridge.commands()).not.toContain('sync_org_full');
  });

  it.each([
    ['org_get_token', 'sin token', 'No se pudo analizar antes de sincronizar', 'sin token', null],
    [
      'pre_sync_analysis',
      'Server returned 401 Unauthorized',
      'No se pudo analizar antes de sincronizar',
      'La sesión ha caducado o el token ya no es válido: vuelve a iniciar sesión.',
      'Server returned 401 Unauthorized',
    ],
    ['sync_org_full', 'disco lleno', 'No se pudo sincronizar', 'disco lleno', null],
  ])(
    'a failing %s ends the sync, the row and the toast naming the same cause',
    async (command, text, action, cause, original) => {
      const { bridge, syncs, toasts } = setUp();
      bridge.fail(command, text);
      expect(await syncs.sync(ACME)).toBe('failed');
      expect(syncs.row('acme')).toMatchObject({
        syncing: false,
        error: { action, cause, original },
        written: null,
      });
      expect(toasts()).toEqual([`danger: ${action}: ${cause}${original ? ` (${original})` : ''}`]);
    },
  );

  it('refuses a second sync of a row already syncing, and any sync outside the desktop', async () => {
    const { bridge, syncs } = setUp();
    const first = syncs.sync(ACME);
    expect(await syncs.sync(ACME)).toBe('refused');
    await first;
    expect(bridge.commands().filter((c) => c === 'sync_org_full')).toHaveLength(1);

    const web = setUp({ desktop: false });
    expect(await web.syncs.sync(ACME)).toBe('refused');
    expect(web.bridge.calls).toEqual([]);
    expect(web.toasts()).toEqual(['danger: Sync solo disponible en el cliente de escritorio.']);
  });
});
