import { TestBed } from '@angular/core/testing';

import { PermissionsService } from '../../core/permissions.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { org } from '../../testing/orgs';
import { REST, renderPage, seedOrgStore, setUpPage } from '../../testing/page-setup';
import { MisOrgsComponent } from './mis-orgs';
import { PreSyncAnalysis } from './sync-records';

// A first render on a loaded machine may take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ORGS = [
  org('acme', { org_name: 'Acme Corp', scope: 'ADMIN', role: 'OWNER' }),
  org('beta', { org_name: 'Beta Labs', scope: 'write' }),
  org('gamma', { org_name: 'Gamma', scope: 'custom', requires_reauth: true }),
];

function nativeSide(analysis: PreSyncAnalysis = { files: [], has_warnings: false }) {
  const state = { orgs: [...ORGS], active: 'acme' };
  const bridge = new FakeBridge()
    .answer('get_sync_state', (a) => ({ local_tag: a!['slug'] === 'acme' ? 'v1.0.0' : null }))
    .answer('org_get_token', (a) => `tok-${String(a!['slug'])}`)
    .answer('pre_sync_analysis', analysis)
    .answer('sync_org_full', { installed_at: 'epoch:1', root: '/home/ana/.claude', written: 7 })
    .answer('org_set_active', (a) => void (state.active = String(a!['slug'])))
    .answer(
      'org_remove',
      (a) => (state.orgs = state.orgs.filter((o) => o.org_slug !== a!['slug'])),
    );
  return { bridge, state };
}

describe('MisOrgsComponent', () => {
  async function open(bridge = nativeSide().bridge, orgs = ORGS, remote: unknown = 'default') {
    const env = setUpPage(bridge);
    const store = seedOrgStore(orgs, 'acme', 'tok-acme');
    const view = await renderPage(MisOrgsComponent);
    const request = env.http.expectOne(`${REST}/api/v1/orgs`);
    const answerOrgs = async (body: unknown, status = 200) => {
      request.flush(body as object, { status, statusText: status === 200 ? 'OK' : 'Err' });
      await view.settle();
    };
    if (remote !== 'later') {
      await answerOrgs(
        remote !== 'default'
          ? remote
          : {
              orgs: [
                { slug: 'acme', lastVersion: 'v1.2.0' },
                { slug: 'beta', lastVersion: 'v0.3.0' },
              ],
            },
      );
    }
    const card = (slug: string) =>
      view.el.querySelector(`[aria-labelledby="org-name-${slug}"]`) as HTMLElement;
    const cardButton = (slug: string, label: string) =>
      (Array.from(card(slug).querySelectorAll('button')) as HTMLButtonElement[]).find(
        (b) => b.textContent!.trim() === label || b.getAttribute('aria-label')?.startsWith(label),
      )!;
    return { ...env, ...view, store, card, cardButton, answerOrgs, bridge };
  }

  it('shows every card at once, then the tags as they arrive, with the notices that apply', async () => {
    const { bridge } = nativeSide();
    const view = await open(bridge, ORGS, 'later');
    // Before the platform answers: the cards, both tags "—".
    expect(view.texts('.org-card__name')).toEqual(['Acme Corp', 'Beta Labs', 'Gamma']);
    expect(view.text('.org-card__facts')).toBe('Rol OWNER Local — Remoto —');
    await view.answerOrgs({
      orgs: [
        { slug: 'acme', lastVersion: 'v1.2.0' },
        { slug: 'beta', lastVersion: 'v0.3.0' },
      ],
    });
    expect(bridge.calls.map((c) => c.args?.['slug'])).toEqual(['acme', 'beta', 'gamma']);
    expect(view.texts('.org-card__facts')).toEqual([
      'Rol OWNER Local v1.0.0 Remoto v1.2.0',
      'Rol MEMBER Local — Remoto v0.3.0',
      'Rol MEMBER Local — Remoto —',
    ]);
    expect(view.card('acme').textContent).toContain('Actualización disponible: v1.0.0 → v1.2.0');
    expect(view.card('beta').textContent).toContain('Actualización disponible: sin sync → v0.3.0');
    expect(view.card('gamma').textContent).not.toContain('Actualización');
    expect(view.card('gamma').textContent).toContain(
      'Token solo en memoria. Reautentica para persistir.',
    );
    expect(view.card('acme').classList).toContain('org-card--active');
    expect(view.card('acme').getAttribute('aria-current')).toBe('true');
    expect(view.cardButton('acme', 'Activar')).toBeUndefined();
    expect(view.cardButton('beta', 'Activar')).toBeDefined();
    const badges = ['acme', 'beta', 'gamma'].map(
      (s) => view.card(s).querySelector('.badge')!.className,
    );
    expect(badges).toEqual(['badge badge--accent', 'badge badge--success', 'badge badge--warning']);
  });

  it('a failing list of organisations loads no tag at all', async () => {
    const { bridge } = nativeSide();
    const view = await open(bridge, ORGS, 'later');
    await view.answerOrgs({ detail: 'down' }, 503);
    expect(bridge.commands()).toEqual([]);
    expect(view.text('.org-card__facts')).toBe('Rol OWNER Local — Remoto —');
  });

  it('without organisations shows the empty state that leads to the login page', async () => {
    const view = await open(nativeSide().bridge, [], { orgs: [] });
    expect(view.text('vn-empty')).toBe(
      'No tienes organizaciones añadidas Pega un token Bearer para añadir tu primera org. Añadir org',
    );
    (view.el.querySelector('vn-empty button') as HTMLButtonElement).click();
    await view.settle();
    expect(view.router.url).toBe('/login');
  });

  it('an analysis without warnings syncs at once with the remote tag, and shows the written count', async () => {
    const { bridge } = nativeSide({
      files: [{ path: 'skills/a/SKILL.md', kind: 'added' }],
      has_warnings: false,
    });
    const view = await open(bridge);
    view.cardButton('acme', 'Sincronizar').click();
    await view.settle();
    const calls = bridge.calls.filter((c) => c.command !== 'get_sync_state');
    expect(calls).toEqual([
      { command: 'org_get_token', args: { slug: 'acme' } },
      {
        command: 'pre_sync_analysis',
        args: { serverUrl: REST, orgSlug: 'acme', token: 'tok-acme' },
      },
      {
        command: 'sync_org_full',
        args: { serverUrl: REST, orgSlug: 'acme', token: 'tok-acme', newTag: 'v1.2.0' },
      },
    ]);
    expect(document.querySelector('.modal')).toBeNull();
    expect(view.toasts()).toEqual(['Sincronizado: 7 archivos en /home/ana/.claude']);
    expect(view.text('.org-card__facts')).toBe('Rol OWNER Local v1.2.0 Remoto v1.2.0');
    expect(view.card('acme').textContent).toContain('7 archivos sincronizados');
    expect(view.card('acme').textContent).not.toContain('Actualización');
  });

  it('an organisation with no published tag syncs as "unknown" and keeps "—" locally', async () => {
    const { bridge } = nativeSide();
    const view = await open(bridge);
    view.cardButton('gamma', 'Sincronizar').click();
    await view.settle();
    expect(bridge.calls.at(-1)!.args!['newTag']).toBe('unknown');
    expect(view.card('gamma').querySelector('.org-card__facts')!.textContent).toContain('—');
  });

  it('warnings open the impact dialog: nothing is said to be deleted, and cancel writes nothing', async () => {
    const { bridge } = nativeSide({
      files: [
        { path: 'skills/x/SKILL.md', kind: 'modified' },
        { path: 'agents/old.md', kind: 'deleted' },
        { path: 'commands/c.md', kind: 'collision' },
        { path: 'skills/new/SKILL.md', kind: 'added' },
        { path: 'skills/new/b.md', kind: 'added' },
      ],
      has_warnings: true,
    });
    const view = await open(bridge);
    view.cardButton('acme', 'Sincronizar').click();
    await view.settle();
    const dialog = document.querySelector('.modal') as HTMLElement;
    expect(dialog.querySelector('.modal__title')!.textContent).toBe(
      'Cambios detectados antes de sincronizar',
    );
    expect(view.texts('.impact-line')).toEqual([
      '~ skills/x/SKILL.md cambio local se perderá',
      '- agents/old.md ya no está en la org (se conserva)',
      // acme has synced before: its collision is not a first sync's.
      '! commands/c.md archivo local no sincronizado — sobreescritura',
    ]);
    expect(dialog.textContent).not.toContain('se eliminará');
    expect(view.text('.impact-added')).toBe('2 archivo(s) nuevos (sin riesgo)');
    expect(view.cardButton('acme', 'Sincronizar').disabled).toBe(false);

    view.button('Cancelar')!.click();
    await view.settle();
    expect(document.querySelector('.modal')).toBeNull();
    expect(bridge.commands()).not.toContain('sync_org_full');
    expect(view.card('acme').querySelector('.org-note--danger')).toBeNull();
  });

  it('confirming the impact dialog syncs with the token and tag taken before the analysis', async () => {
    const { bridge } = nativeSide({
      files: [{ path: 'a.md', kind: 'collision' }],
      has_warnings: true,
    });
    const view = await open(bridge);
    view.cardButton('beta', 'Sincronizar').click();
    await view.settle();
    // beta has never synced.
    expect(view.texts('.impact-line')).toEqual(['! a.md primera sync — sobreescritura']);
    view.button('Confirmar y sincronizar')!.click();
    await view.settle();
    expect(bridge.calls.at(-1)).toEqual({
      command: 'sync_org_full',
      args: { serverUrl: REST, orgSlug: 'beta', token: 'tok-beta', newTag: 'v0.3.0' },
    });
    expect(document.querySelector('.modal')).toBeNull();
  });

  it.each([
    [
      'the token read',
      'org_get_token',
      'keyring read failed: locked',
      'No se pudo analizar antes de sincronizar',
      'keyring read failed: locked',
    ],
    [
      'the analysis',
      'pre_sync_analysis',
      'Download failed: refused',
      'No se pudo analizar antes de sincronizar',
      'No se puede conectar con la plataforma: comprueba la conexión y la dirección de la plataforma.',
    ],
    [
      'the sync',
      'sync_org_full',
      'Server returned 401 Unauthorized',
      'No se pudo sincronizar',
      'La sesión ha caducado o el token ya no es válido: vuelve a iniciar sesión.',
    ],
    [
      'the sync on a file in the way',
      'sync_org_full',
      '/home/ana/.claude/agents/reviewer.md: Is a directory (os error 21)',
      'No se pudo sincronizar',
      'Un archivo impide la sincronización: /home/ana/.claude/agents/reviewer.md. Para seguir, muévelo o bórralo y vuelve a sincronizar.',
    ],
  ])(
    'a failure of %s names the same cause on the card and in the toast, the native text beside it',
    async (_l, command, text, action, cause) => {
      const { bridge } = nativeSide();
      bridge.fail(command, text);
      const view = await open(bridge);
      view.cardButton('acme', 'Sincronizar').click();
      await view.settle();
      const note = view.card('acme').querySelector('.org-note--danger')!.textContent!;
      expect(note).toContain(`${action}: ${cause}`);
      expect(note).toContain(text);
      expect(view.toasts()).toEqual([`${action}: ${cause}${cause === text ? '' : ` (${text})`}`]);
      expect(view.cardButton('acme', 'Sincronizar').disabled).toBe(false);
    },
  );

  it('the card says where the sync kept copies of the files the user had changed', async () => {
    const { bridge } = nativeSide();
    bridge.answer('sync_org_full', {
      installed_at: 'epoch:1',
      root: '/home/ana/.claude',
      written: 2,
      backup_dir: '/home/ana/.tarvo-dev/backups/20261217T101010Z',
    });
    const view = await open(bridge);
    view.cardButton('acme', 'Sincronizar').click();
    await view.settle();
    expect(view.card('acme').textContent).toContain(
      'Copia de los archivos que habías cambiado en /home/ana/.tarvo-dev/backups/20261217T101010Z',
    );
  });

  it('gives the focus back to Sincronizar when the sync ends, unless the user moved on', async () => {
    const { bridge } = nativeSide();
    const finishers: ((value: unknown) => void)[] = [];
    bridge.answer('sync_org_full', () => new Promise((resolve) => finishers.push(resolve)));
    const view = await open(bridge);
    const done = { installed_at: 'epoch:1', root: '/home/ana/.claude', written: 1 };
    const syncOnce = async (moveOn: boolean) => {
      const button = view.cardButton('acme', 'Sincronizar');
      button.focus();
      button.click();
      await view.settle();
      // The browser takes the focus from the disabled button.
      (document.activeElement as HTMLElement).blur();
      const elsewhere = view.cardButton('beta', 'Sincronizar');
      if (moveOn) elsewhere.focus();
      finishers.shift()!(done);
      await view.settle();
      await new Promise((resolve) => setTimeout(resolve));
      return { button: view.cardButton('acme', 'Sincronizar'), elsewhere };
    };

    const first = await syncOnce(false);
    expect(document.activeElement).toBe(first.button);
    const second = await syncOnce(true);
    expect(document.activeElement).toBe(second.elsewhere);
  });

  it('a second click while the card syncs is ignored', async () => {
    const { bridge } = nativeSide();
    let release!: (value: string) => void;
    bridge.answer('org_get_token', () => new Promise<string>((r) => (release = r)));
    const view = await open(bridge);
    view.cardButton('acme', 'Sincronizar').click();
    await view.settle();
    const busy = view.cardButton('acme', 'Sincronizando…');
    expect(busy.disabled).toBe(true);
    expect(view.card('acme').getAttribute('aria-busy')).toBe('true');
    void view.page.sync(ORGS[0]);
    release('tok');
    await view.settle();
    expect(bridge.commands().filter((c) => c === 'org_get_token')).toHaveLength(1);
  });

  it('activating shows the new active organisation and reads the identity again', async () => {
    const { bridge, state } = nativeSide();
    const view = await open(bridge);
    view.cardButton('beta', 'Activar').click();
    await view.settle();
    expect(state.active).toBe('beta');
    expect(view.toasts()).toEqual(['Activa: Beta Labs']);
    view.http
      .expectOne(`${REST}/api/v1/me`)
      .flush({ fullName: 'B', email: 'b@x', token: { scope: 'READ' } });
    await view.settle();
    expect(TestBed.inject(PermissionsService).scope()).toBe('READ');
    expect(view.card('beta').classList).toContain('org-card--active');
  });

  it('a refused activation says why', async () => {
    const { bridge } = nativeSide();
    bridge.fail('org_set_active', "org 'beta' not in store");
    const view = await open(bridge);
    view.cardButton('beta', 'Activar').click();
    await view.settle();
    expect(view.toasts()).toEqual(["No se pudo activar la org: org 'beta' not in store"]);
  });

  it('removal asks first; a refusal of the question changes nothing', async () => {
    const { bridge } = nativeSide();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const view = await open(bridge);
    view.cardButton('beta', 'Eliminar org').click();
    await view.settle();
    expect(confirm).toHaveBeenCalledWith('¿Eliminar la organización "Beta Labs" del cliente?');
    expect(bridge.commands()).not.toContain('org_remove');
    confirm.mockRestore();
  });

  it('removing the last organisation leads to the login page; a failed removal says why', async () => {
    const { bridge } = nativeSide();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const view = await open(bridge, [ORGS[0]]);
    bridge.fail('org_remove', 'write orgs.json: disk full');
    view.cardButton('acme', 'Eliminar org').click();
    await view.settle();
    expect(view.toasts()).toEqual(['No se pudo eliminar la org: write orgs.json: disk full']);
    bridge.answer('org_remove', []);
    view.cardButton('acme', 'Eliminar org').click();
    await view.settle();
    expect(view.toasts()).toContain('Eliminada: Acme Corp');
    expect(view.router.url).toBe('/login');
    confirm.mockRestore();
  });

  it('outside the desktop lists the remote tags only, and a sync is refused with a warning', async () => {
    const bridge = new FakeBridge(false);
    const view = await open(bridge);
    expect(bridge.commands()).toEqual([]);
    expect(view.text('.org-card__facts')).toBe('Rol OWNER Local — Remoto v1.2.0');
    view.cardButton('acme', 'Sincronizar').click();
    await view.settle();
    expect(view.toasts()).toEqual(['Sync solo disponible en el cliente de escritorio.']);
  });
});
