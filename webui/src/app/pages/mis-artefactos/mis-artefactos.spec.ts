import { TestBed } from '@angular/core/testing';
import { TestRequest } from '@angular/common/http/testing';

import { ClipboardService } from '../../core/clipboard.service';
import { Identity } from '../../core/identity';
import { PermissionsService } from '../../core/permissions.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { REST, renderPage, seedOrgStore, setUpPage } from '../../testing/page-setup';
import { MisArtefactosComponent } from './mis-artefactos';
import { Artefact, ArtefactFile } from './share-plan';

// A first render on a loaded machine may take seconds.
vi.setConfig({ testTimeout: 20_000 });

const ARTEFACTS: Artefact[] = [
  { category: 'mcp-server', name: 'db', files: [] },
  { category: 'mcp-server', name: 'git', files: [] },
  { category: 'skill', name: 'review', files: ['SKILL.md', 'notes.md'] },
  { category: 'memory', name: 'team.md', files: ['team.md'] },
];

const LOCAL: Record<string, ArtefactFile[]> = {
  'mcp-server::db': [
    {
      path: 'settings.json',
      content: JSON.stringify({ mcpServers: { db: { command: 'db', env: { DB_URL: 'pg://x' } } } }),
    },
  ],
  'mcp-server::git': [
    { path: 'settings.json', content: JSON.stringify({ mcpServers: { git: { command: 'git' } } }) },
  ],
  'skill::review': [
    { path: 'skills/review/SKILL.md', content: 'local skill' },
    { path: 'skills/review/refs/deep.md', content: 'deep' },
  ],
  'memory::team.md': [{ path: 'memory/team.md', content: '  same text \n' }],
};

function identity(scope: string): Identity {
  return { fullName: 'Ana', email: 'a@x', token: { scope }, orgs: [] };
}

function nativeSide() {
  return new FakeBridge()
    .answer('scan_local_claude', { artefacts: ARTEFACTS, claude_root: '/home/ana/.claude' })
    .answer('read_artefact_files', (a) => LOCAL[`${a!['category']}::${a!['name']}`]);
}

describe('MisArtefactosComponent', () => {
  async function open(scope = 'ADMIN', bridge = nativeSide(), active: string | null = 'acme') {
    const env = setUpPage(bridge);
    seedOrgStore([], active, 'tok');
    TestBed.inject(PermissionsService).setIdentity(identity(scope));
    const view = await renderPage(MisArtefactosComponent);
    const row = (name: string) =>
      (Array.from(view.el.querySelectorAll('.art-row')) as HTMLElement[]).find((r) =>
        r.querySelector('.art-row__name')!.textContent!.includes(name),
      )!;
    const check = async (name: string) => {
      (row(name).querySelector('input') as HTMLInputElement).click();
      await view.settle();
    };
    const tree = (paths: string[]) =>
      env.http
        .expectOne(`${REST}/api/v1/orgs/acme/tree?ref=main`)
        .flush({ ref: 'main', sha: 'x', paths: paths.map((path) => ({ path })) });
    const blob = (path: string): TestRequest =>
      env.http.expectOne(`${REST}/api/v1/orgs/acme/blob?ref=main&path=${encodeURIComponent(path)}`);
    return { ...env, ...view, row, check, tree, blob, bridge };
  }

  it('groups the scanned artefacts and selects a group at once', async () => {
    const view = await open();
    expect(view.texts('.art-group__head')).toEqual([
      'Servidores MCP 2 Seleccionar todos',
      'Skills 1 Seleccionar todos',
      'Memoria 1 Seleccionar todos',
    ]);
    expect(view.text('.art-row:nth-child(1)')).toBe('db');
    expect(view.row('review').textContent).toContain('SKILL.md, notes.md');
    (view.el.querySelector('.art-link') as HTMLButtonElement).click();
    await view.settle();
    expect(view.text('.art-group__head')).toContain('Deseleccionar todos');
    expect(view.row('db').classList).toContain('art-row--selected');
    expect(view.text('.art-share')).toBe(
      '2 seleccionado(s) Añadir al staging Compartir como propuesta',
    );
    // A new scan starts from an empty selection.
    view.button('Actualizar')!.click();
    await view.settle();
    expect(view.el.querySelector('.art-share')).toBeNull();
  });

  it.each([
    ['READ', 'Necesitas scope write para compartir', []],
    ['WRITE', '', ['btn btn--primary']],
    ['SUPERADMIN', '', ['btn btn--primary', 'btn btn--ghost']],
  ])('scope %s sees the share controls it may use', async (scope, hint, classes) => {
    const view = await open(scope);
    await view.check('review');
    expect(view.el.querySelector('.art-share__hint')?.textContent?.trim() ?? '').toBe(hint);
    expect(
      Array.from(view.el.querySelectorAll('.art-share button')).map((b) => b.className),
    ).toEqual(classes);
  });

  it('a scan failure shows its text and keeps the list; outside the desktop nothing is scanned', async () => {
    const bridge = nativeSide();
    const view = await open('ADMIN', bridge);
    bridge.fail('scan_local_claude', 'Permission denied (os error 13)');
    view.button('Actualizar')!.click();
    await view.settle();
    expect(view.text('.art-banner--danger')).toBe('Permission denied (os error 13)');
    expect(view.texts('.art-row__name')).toHaveLength(4);
    view.fixture.destroy();
    TestBed.resetTestingModule();

    const plain = new FakeBridge(false);
    const browser = await open('ADMIN', plain);
    expect(plain.commands()).toEqual([]);
    expect(browser.text('vn-empty')).toContain('Solo disponible en el cliente de escritorio');
  });

  it('files equal to the organisation copy after trimming go as ADD with no dialog', async () => {
    const view = await open('WRITE');
    await view.check('team.md');
    view.button('Compartir como propuesta')!.click();
    await view.settle();
    view.tree(['memory/team.md']);
    await view.settle();
    view
      .blob('memory/team.md')
      .flush('same text', { headers: { 'content-type': 'text/plain' } } as never);
    await view.settle();
    expect(document.querySelector('.modal')).toBeNull();
    const post = view.http.expectOne(`${REST}/api/v1/orgs/acme/proposals`);
    expect(post.request.body).toEqual({
      title: 'Artefactos compartidos: team.md',
      operations: [{ action: 'ADD', path: 'memory/team.md', content: '  same text \n' }],
    });
    post.flush({ proposalId: '42' });
    await view.settle();
    expect(view.toasts()).toEqual(['Propuesta #42 creada — pendiente de aprobación del admin.']);
    expect(view.el.querySelector('.art-share')).toBeNull();
  });

  it('a conflict asks per file; remote markup shows as text; overwrite sends MODIFY to staging', async () => {
    const view = await open('ADMIN');
    await view.check('review');
    view.button('Añadir al staging')!.click();
    await view.settle();
    view.tree(['skills/review/SKILL.md']);
    await view.settle();
    view.blob('skills/review/SKILL.md').flush('<img src=x onerror="window.__ran=1">');
    await view.settle();

    const dialog = document.querySelector('.modal') as HTMLElement;
    expect(dialog.querySelector('.modal__title')!.textContent).toBe('Conflictos detectados');
    expect(dialog.querySelector('img')).toBeNull();
    expect(view.texts('.art-pane__text')).toEqual([
      'local skill',
      '<img src=x onerror="window.__ran=1">',
    ]);
    const next = view.button('Continuar con resoluciones')!;
    expect(next.disabled).toBe(true);
    view.button('Sobreescribir')!.click();
    await view.settle();
    expect(view.button('Sobreescribir')!.getAttribute('aria-pressed')).toBe('true');
    view.button('Continuar con resoluciones')!.click();
    await view.settle();

    const first = view.http.expectOne(`${REST}/api/v1/orgs/acme/staging/ops`);
    const form = first.request.body as FormData;
    expect([form.get('action'), form.get('path'), (form.get('file') as File).name]).toEqual([
      'MODIFY',
      'skills/review/SKILL.md',
      'SKILL.md',
    ]);
    first.flush(null);
    await view.settle();
    const second = view.http.expectOne(`${REST}/api/v1/orgs/acme/staging/ops`);
    expect((second.request.body as FormData).get('action')).toBe('ADD');
    second.flush(null);
    await view.settle();
    expect(view.toasts()).toEqual([
      '2 artefacto(s) añadidos al staging. Recuerda publicar desde el panel de contenido.',
    ]);
  });

  it('skipping every file sends nothing in either mode and says so', async () => {
    for (const mode of ['Compartir como propuesta', 'Añadir al staging']) {
      const view = await open('ADMIN');
      await view.check('team.md');
      view.button(mode)!.click();
      await view.settle();
      view.tree(['memory/team.md']);
      await view.settle();
      view.blob('memory/team.md').flush('other');
      await view.settle();
      view.button('Omitir')!.click();
      await view.settle();
      view.button('Continuar con resoluciones')!.click();
      await view.settle();
      view.http.expectNone(`${REST}/api/v1/orgs/acme/proposals`);
      view.http.expectNone(`${REST}/api/v1/orgs/acme/staging/ops`);
      expect(view.toasts()).toEqual([
        'No hay operaciones para enviar (todos los conflictos fueron omitidos).',
      ]);
      expect(view.el.querySelector('.art-share')).not.toBeNull();
      view.fixture.destroy();
      TestBed.resetTestingModule();
    }
  });

  it('two MCP servers go as one settings.json edit over the organisation file, after confirming shared env keys', async () => {
    const view = await open('WRITE');
    await view.check('db');
    await view.check('git');
    view.button('Compartir como propuesta')!.click();
    await view.settle();
    expect(view.texts('.art-secrets li')).toEqual(['db env: DB_URL']);
    view.button('Compartir con estos valores')!.click();
    await view.settle();
    view.tree(['settings.json']);
    await view.settle();
    view
      .blob('settings.json')
      .flush(
        JSON.stringify({ mcpServers: { jira: { command: 'jira' }, git: { command: 'old-git' } } }),
      );
    await view.settle();
    view.button('Sobreescribir')!.click();
    await view.settle();
    view.button('Continuar con resoluciones')!.click();
    await view.settle();
    const post = view.http.expectOne(`${REST}/api/v1/orgs/acme/proposals`);
    const body = post.request.body as {
      title: string;
      operations: Array<{ action: string; path: string; content: string }>;
    };
    expect(body.title).toBe('Artefactos compartidos: db, git');
    expect(body.operations.map((o) => [o.action, o.path])).toEqual([['MODIFY', 'settings.json']]);
    expect(JSON.parse(body.operations[0].content)).toEqual({
      mcpServers: {
        jira: { command: 'jira' },
        git: { command: 'git' },
        db: { command: 'db', env: { DB_URL: 'pg://x' } },
      },
    });
  });

  it('declining to share env values sends nothing', async () => {
    const view = await open('WRITE');
    await view.check('db');
    view.button('Compartir como propuesta')!.click();
    await view.settle();
    view.button('Cancelar')!.click();
    await view.settle();
    view.http.expectNone(`${REST}/api/v1/orgs/acme/tree?ref=main`);
    expect(view.button('Compartir como propuesta')!.disabled).toBe(false);
  });

  it('sharing without an active organisation, or with a failing send, says why', async () => {
    const none = await open('WRITE', nativeSide(), null);
    expect(none.text('.art-banner--warning')).toContain('No tienes una organización activa');
    await none.check('team.md');
    none.button('Compartir como propuesta')!.click();
    await none.settle();
    expect(none.toasts()).toEqual(['Activa una organización primero.']);
    none.fixture.destroy();
    TestBed.resetTestingModule();

    const view = await open('WRITE');
    await view.check('team.md');
    view.button('Compartir como propuesta')!.click();
    await view.settle();
    view.http
      .expectOne(`${REST}/api/v1/orgs/acme/tree?ref=main`)
      .flush({}, { status: 404, statusText: 'NF' });
    await view.settle();
    view.http
      .expectOne(`${REST}/api/v1/orgs/acme/proposals`)
      .flush({ detail: 'x' }, { status: 409, statusText: 'Conflict' });
    await view.settle();
    // The platform's detail, with the status beside it.
    expect(view.toasts().at(-1)).toBe('Error al enviar: x (HTTP 409)');
    expect(view.el.querySelector('.art-share')).not.toBeNull();
  });

  it('copies the merge prompt, or says the clipboard refused', async () => {
    const view = await open('ADMIN');
    const clipboard = TestBed.inject(ClipboardService);
    const copy = vi
      .spyOn(clipboard, 'copy')
      .mockResolvedValueOnce(true)
      .mockResolvedValueOnce(false);
    await view.check('team.md');
    view.button('Añadir al staging')!.click();
    await view.settle();
    view.tree(['memory/team.md']);
    await view.settle();
    view.blob('memory/team.md').flush('remote');
    await view.settle();
    view.button('Copiar prompt')!.click();
    await view.settle();
    view.button('Copiar prompt')!.click();
    await view.settle();
    expect(copy.mock.calls[0][0]).toContain('Versión del repo (memory/team.md):\nremote\n');
    expect(view.toasts()).toEqual([
      'Prompt copiado al portapapeles.',
      'No se pudo copiar al portapapeles.',
    ]);
  });
});
