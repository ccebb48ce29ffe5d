import { TestBed } from '@angular/core/testing';

import { AdminOrg, AdminUser, OrgMember, OrgToken } from '../../core/api-types';
import { DEFAULT_REST_ORIGIN } from '../../core/backend-url.service';
import { ExportService } from '../../core/export.service';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { OrgDetailComponent } from './org-detail';

const ORGS = '/api/v1/admin/orgs?includeArchived=true';
const USERS_URL = '/api/v1/admin/users';
const MEMBERS = '/api/v1/admin/orgs/acme/members';
const TOKENS = '/api/v1/orgs/acme/tokens';
const PROPOSALS = '/api/v1/orgs/acme/proposals';
const TREE = '/api/v1/orgs/acme/tree?ref=main';

const ACME: AdminOrg = {
  slug: 'acme',
  name: 'Acme Corp',
  status: 'active',
  memberCount: 3,
  openProposals: 1,
  lastVersion: 'v1.4.0',
};
const USERS: AdminUser[] = [
  { id: 'u1', email: 'ana@example.com', fullName: 'Ana Pérez', createdAt: '' },
  { id: 'u2', email: 'luis@corp.io', fullName: 'Luis Gómez', createdAt: '' },
];
const MEMBER_LIST: OrgMember[] = [
  { userId: 'u1', role: 'owner' },
  { userId: 'u2', email: 'luis.own@corp.io', role: 'ADMIN' },
  { userId: 'ghost-7', role: 'READ' },
];
const TOKEN_LIST: OrgToken[] = [
  {
    id: 't-1',
    userId: 'u1',
    scope: 'ADMIN',
    createdAt: new Date(2026, 0, 2).toISOString(),
    lastUsedAt: null,
  },
  { id: 't-2', userId: 'zz', scope: 'READ', createdAt: '', revokedAt: '2026-02-01T00:00:00Z' },
];

describe('OrgDetailComponent', () => {
  let view: PageHarness<OrgDetailComponent>;

  function open(slug = 'acme') {
    TestBed.configureTestingModule({
      providers: [
        ...pageProviders({ slug }),
        { provide: DEFAULT_REST_ORIGIN, useValue: 'https://skills.example.com' },
      ],
    });
    localStorage.removeItem('vntr_backend_url');
    view = new PageHarness(OrgDetailComponent);
    return view;
  }

  /** Opens acme with every list answered. */
  function openLoaded(org: AdminOrg = ACME) {
    open();
    view.answer('GET', USERS_URL, USERS);
    view.answer('GET', MEMBERS, MEMBER_LIST);
    view.answer('GET', TOKENS, TOKEN_LIST);
    view.answer('GET', PROPOSALS, [
      {
        id: '12',
        status: 'pending',
        message: '',
        authorUserId: 'u2',
        createdAt: new Date(2026, 4, 6, 7, 8).toISOString(),
      },
    ]);
    view.answer('GET', ORGS, [{ ...ACME, slug: 'other' }, org]);
    return view;
  }

  const tab = (label: string) => view.click(new RegExp(`^${label}`));
  const rows = () => Array.from(view.element.querySelectorAll('tbody tr')) as HTMLElement[];

  afterEach(() => view.http.verify());

  it('starts the five loads at once and waits for the organisation', () => {
    open();
    expect(view.pending().sort()).toEqual(
      [
        `GET ${ORGS}`,
        `GET ${USERS_URL}`,
        `GET ${MEMBERS}`,
        `GET ${PROPOSALS}`,
        `GET ${TOKENS}`,
      ].sort(),
    );
    expect(view.text()).toContain('Cargando organización…');
    expect(view.element.querySelector('[aria-busy="true"]')).not.toBeNull();
    view.http.match(() => true).forEach((r) => r.flush([]));
  });

  it('an unknown slug ends in a not-found state; a failed lookup says so', () => {
    open('nope');
    view.answer('GET', ORGS, [ACME]);
    expect(view.text()).toContain('Organización no encontrada');
    expect(view.text()).not.toContain('Cargando organización…');
    expect(view.element.querySelector('a[href="/orgs"]')).not.toBeNull();
    view.http.match(() => true).forEach((r) => r.flush([]));

    view.page.loadOrg();
    view.fail('GET', ORGS, 500);
    expect(view.text()).toContain('No se pudo cargar la organización');
  });

  it('shows the header, counters, tabs with counts and the general data', () => {
    openLoaded();
    expect(view.text(view.element.querySelector('.page-header')!)).toBe(
      'AC Acme Corp Activa /orgs/acme · 3 miembros · 1 propuestas abiertas Archivar Emitir token',
    );
    expect(view.text(view.element.querySelector('.stat-row')!)).toBe(
      'Miembros 3 Tokens 2 Propuestas abiertas 1 Última versión v1.4.0',
    );
    expect(
      Array.from(view.element.querySelectorAll('[role="tab"]')).map((t) => view.text(t)),
    ).toEqual(['General', 'Miembros 3', 'Tokens 2', 'Propuestas 1', 'Repositorio']);
    expect(view.text()).toContain('Repo URL skills.example.com/api/v1/orgs/acme');
    const [slugInput, nameInput] = Array.from(
      view.element.querySelectorAll('.card input'),
    ) as HTMLInputElement[];
    expect(slugInput.value).toBe('/orgs/acme');
    expect(nameInput.value).toBe('Acme Corp');
    expect(nameInput.readOnly).toBe(true);
  });

  it('an archived organisation offers "Restaurar" and disables issuing and editing', () => {
    openLoaded({ ...ACME, status: 'archived' });
    expect(view.text(view.element.querySelector('.page-header__actions')!)).toBe(
      'Restaurar Emitir token',
    );
    expect(view.button('Emitir token').disabled).toBe(true);
    expect(view.button('Editar').disabled).toBe(true);
    tab('Tokens');
    expect(view.button('Emitir token', view.element.querySelector('.tab-panel')!).disabled).toBe(
      true,
    );

    view.click('Restaurar');
    const request = view.answer('PATCH', '/api/v1/admin/orgs/acme', null);
    expect(request.request.body).toEqual({ status: 'active' });
    expect(view.toasts()).toEqual(['info: Organización restaurada']);
    view.answer('GET', ORGS, [ACME]);
    expect(view.button('Archivar')).toBeTruthy();
  });

  it('a failed restore shows an error', () => {
    openLoaded({ ...ACME, status: 'archived' });
    view.click('Restaurar');
    view.fail('PATCH', '/api/v1/admin/orgs/acme', 500);
    expect(view.toasts()).toEqual(['danger: No se pudo restaurar la organización.']);
  });

  it('members show their e-mail, the user’s, or the id, and the search filters at each key', () => {
    openLoaded();
    tab('Miembros');
    expect(rows().map((row) => view.text(row))).toEqual([
      'A ana@example.com u1 OWNER',
      'L luis.own@corp.io u2 ADMIN',
      'G ghost-7 ghost-7 READ',
    ]);
    view.type(view.element.querySelector('vn-search input') as HTMLInputElement, 'GHOST');
    expect(rows().length).toBe(1);
    view.type(view.element.querySelector('vn-search input') as HTMLInputElement, 'nadie');
    expect(view.text()).toContain('Sin miembros');
  });

  it('tokens show their user, dates, and a revoked token cannot be revoked again', () => {
    openLoaded();
    tab('Tokens');
    expect(view.text(rows()[0])).toBe('ana@example.com t-1 ADMIN 02/01/2026 — Revocar');
    expect(view.text(rows()[1])).toBe('zz t-2 READ — — Revocado');
    expect(view.button('Revocado').disabled).toBe(true);
  });

  it('revoking asks for the token id; a failure keeps the confirmation and says so; success reloads', () => {
    openLoaded();
    tab('Tokens');
    view.click('Revocar', rows()[0]);
    const confirm = view.element.querySelector('vn-confirm-danger') as HTMLElement;
    expect(view.text(confirm)).toContain('Revocar token');
    expect(view.text(confirm)).toContain(
      'El token dejará de funcionar inmediatamente. La acción es irreversible.',
    );
    view.type(confirm.querySelector('input')!, 't-1');
    view.click('Revocar', confirm.querySelector('.modal__footer')!);
    view.fail('DELETE', '/api/v1/admin/orgs/acme/tokens/t-1', 409, { detail: 'Token ya revocado' });
    expect(view.toasts()).toEqual(['danger: Token ya revocado']);
    expect(view.element.querySelector('vn-confirm-danger')).not.toBeNull();

    view.click('Revocar', confirm.querySelector('.modal__footer')!);
    view.answer('DELETE', '/api/v1/admin/orgs/acme/tokens/t-1', null);
    expect(view.element.querySelector('vn-confirm-danger')).toBeNull();
    expect(view.toasts()).toContain('info: Token revocado');
    view.answer('GET', TOKENS, TOKEN_LIST);
  });

  it('archiving asks for the slug, then reloads the organisation and the tokens', () => {
    openLoaded();
    view.click('Archivar');
    const confirm = view.element.querySelector('vn-confirm-danger') as HTMLElement;
    expect(view.text(confirm)).toContain('Archivar organización');
    view.type(confirm.querySelector('input')!, 'acme');
    view.click('Archivar org', confirm);
    view.fail('DELETE', '/api/v1/admin/orgs/acme', 500);
    expect(view.toasts()).toEqual(['danger: No se pudo archivar la organización.']);
    expect(view.element.querySelector('vn-confirm-danger')).not.toBeNull();
    view.click('Archivar org', confirm);
    view.answer('DELETE', '/api/v1/admin/orgs/acme', null);
    expect(view.toasts()).toContain('info: Org acme archivada');
    view.answer('GET', ORGS, [{ ...ACME, status: 'archived' }]);
    view.answer('GET', TOKENS, []);
    expect(view.text()).toContain('Archivada');
  });

  it('renaming: a blank name does nothing, a refusal keeps editing, success ends it', () => {
    openLoaded();
    view.click('Editar');
    const name = view.element.querySelectorAll('.card input')[1] as HTMLInputElement;
    expect(name.readOnly).toBe(false);
    view.type(name, '   ');
    view.click('Guardar');
    expect(view.pending()).toEqual([]);

    view.type(name, ' Acme Global ');
    view.click('Guardar');
    expect(view.button('Guardando…').disabled).toBe(true);
    view.fail('PATCH', '/api/v1/admin/orgs/acme', 400, { detail: 'Nombre en uso' });
    expect(view.toasts()).toEqual(['danger: Nombre en uso']);
    expect(view.button('Guardar')).toBeTruthy();

    view.click('Guardar');
    const request = view.answer('PATCH', '/api/v1/admin/orgs/acme', {
      ...ACME,
      name: 'Acme Global',
    });
    expect(request.request.body).toEqual({ name: 'Acme Global' });
    expect(view.toasts()).toContain('info: Organización actualizada');
    expect(view.button('Editar')).toBeTruthy();
    view.answer('GET', ORGS, [{ ...ACME, name: 'Acme Global' }]);
    expect(view.element.querySelector('h1')?.textContent).toBe('Acme Global');

    view.click('Editar');
    view.type(name, 'Borrador');
    view.click('Cancelar');
    expect(name.value).toBe('Acme Global');
  });

  it('proposals show "(sin mensaje)", the author and the date', () => {
    openLoaded();
    tab('Propuestas');
    expect(view.text(view.element.querySelector('.proposal')!)).toBe(
      'Propuesta #12 Pendiente (sin mensaje) · por u2 · 06/05 07:08 Diff',
    );
  });

  describe('repository', () => {
    const tree = {
      entries: [
        { path: 'docs', type: 'tree' },
        { path: 'docs/a #b?c%d.md', type: 'blob', size: 1536 },
        { path: 'logo.png', type: 'blob', size: 3 * 1024 * 1024 },
        { path: 'README.md', type: 'blob' },
      ],
    };
    const preview = () => view.text(view.element.querySelector('pre.repo-view')!);
    const entry = (name: string) => view.button(new RegExp(`^${name.replace(/[?#%.]/g, '\\$&')}`));

    beforeEach(() => {
      openLoaded();
      tab('Repositorio');
    });

    it('loads the tree the first time only, with folder and file entries', () => {
      expect(view.text()).toContain('Cargando árbol del repo…');
      view.answer('GET', TREE, tree);
      expect(
        Array.from(view.element.querySelectorAll('.repo-tree li')).map((li) => view.text(li)),
      ).toEqual(['docs', 'a #b?c%d.md 1.5 KB', 'logo.png 3.0 MB', 'README.md']);
      // The file inside docs sits one step in.
      expect(
        Array.from(view.element.querySelectorAll<HTMLElement>('.repo-tree li')).map((li) =>
          li.style.getPropertyValue('--depth'),
        ),
      ).toEqual(['0', '1', '0', '0']);
      tab('General');
      tab('Repositorio');
      expect(view.pending()).toEqual([]);
      expect(preview()).toBe('Selecciona un blob para previsualizar su contenido.');
    });

    it('previews a file whose path needs encoding, as text; binary content is not shown', () => {
      view.answer('GET', TREE, tree);
      entry('a #b').click();
      view.fixture.detectChanges();
      expect(view.text(view.element.querySelector('.repo-view__path')!)).toBe('docs/a #b?c%d.md');
      const text = '<script>alert(1)</script> ñ';
      view.answer('GET', '/api/v1/orgs/acme/blob/docs/a%20%23b%3Fc%25d.md?ref=main', {
        encoding: 'base64',
        contentBase64: btoa(String.fromCharCode(...new TextEncoder().encode(text))),
      });
      expect(preview()).toBe(text);
      expect(view.element.querySelector('pre script')).toBeNull();

      entry('logo.png').click();
      view.fixture.detectChanges();
      view.answer('GET', '/api/v1/orgs/acme/blob/logo.png?ref=main', {
        encoding: 'base64',
        contentBase64: btoa('\x89PNG\r\n\x1a\n\0'),
      });
      expect(preview()).toBe('(contenido binario)');
    });

    it('a late answer for another file is dropped; a failure shows its text', () => {
      view.answer('GET', TREE, tree);
      entry('logo.png').click();
      entry('README.md').click();
      view.fixture.detectChanges();
      view.answer('GET', '/api/v1/orgs/acme/blob/logo.png?ref=main', {
        encoding: 'base64',
        contentBase64: btoa('old'),
      });
      expect(preview()).toBe('Selecciona un blob para previsualizar su contenido.');
      view.fail('GET', '/api/v1/orgs/acme/blob/README.md?ref=main', 404);
      expect(preview()).toBe('(error al cargar el blob)');
    });

    it('downloads the archive as <slug>.tar.gz; a failure says so', () => {
      view.answer('GET', TREE, tree);
      const save = vi
        .spyOn(TestBed.inject(ExportService), 'saveBlob')
        .mockImplementation(() => undefined);
      view.click('Archive (.tar.gz)');
      const data = new Blob([new Uint8Array([0x1f, 0x8b])]);
      view.answer('GET', '/api/v1/orgs/acme/archive?ref=main', data);
      expect(save).toHaveBeenCalledWith(data, 'acme.tar.gz');
      view.click('Archive (.tar.gz)');
      view.fail('GET', '/api/v1/orgs/acme/archive?ref=main', 500);
      expect(view.toasts()).toEqual(['danger: No se pudo descargar el archivo del repositorio.']);
    });
  });

  it('shows a hostile organisation name and member e-mail as text', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    open();
    view.answer('GET', ORGS, [{ ...ACME, name: hostile }]);
    view.answer('GET', MEMBERS, [{ userId: 'u9', email: hostile, role: 'READ' }]);
    view.http.match(() => true).forEach((r) => r.flush([]));
    view.fixture.detectChanges();
    expect(view.element.querySelector('h1')?.textContent).toBe(hostile);
    tab('Miembros');
    expect(view.element.querySelector('img')).toBeNull();
    expect(view.text(rows()[0])).toContain(hostile);
  });
});
