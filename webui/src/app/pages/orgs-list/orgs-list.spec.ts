import { TestBed } from '@angular/core/testing';

import { AdminOrg } from '../../core/api-types';
import { ExportService } from '../../core/export.service';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { OrgsListComponent } from './orgs-list';

const LIST = '/api/v1/admin/orgs?includeArchived=true';

function org(slug: string, name: string, memberCount: number, status = 'active'): AdminOrg {
  return {
    slug,
    name,
    status,
    memberCount,
    openProposals: memberCount % 3,
    lastVersion: slug === 'acme' ? 'v1.2.0' : '',
  };
}

/** Fourteen active organisations and one archived one. */
const ORGS: AdminOrg[] = [
  org('acme', 'Acme Corp', 10),
  org('beta-labs', 'Beta Labs', 9),
  org('old-co', 'Old Co', 2, 'archived'),
  ...Array.from({ length: 12 }, (_, i) => org(`team-${i + 10}`, `Team ${i + 10}`, i)),
];

describe('OrgsListComponent', () => {
  let view: PageHarness<OrgsListComponent>;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: pageProviders() });
    view = new PageHarness(OrgsListComponent);
  });

  afterEach(() => {
    vi.useRealTimers();
    view.http.verify();
  });

  const names = () =>
    Array.from(view.element.querySelectorAll('tbody tr .org-name')).map((a) =>
      a.textContent!.trim(),
    );
  const searchBox = () => view.element.querySelector('vn-search input') as HTMLInputElement;

  it('lists archived ones too, counts them in the sub-title and chips, and shows 12 active per page', () => {
    expect(view.element.querySelector('[aria-busy="true"]')).not.toBeNull();
    view.answer('GET', LIST, ORGS);
    expect(view.element.querySelector('[aria-busy="true"]')).toBeNull();
    expect(view.text()).toContain('Gestiona orgs · 14 activas · 1 archivadas');
    expect(Array.from(view.element.querySelectorAll('.chip')).map((c) => view.text(c))).toEqual([
      'Activas 14',
      'Archivadas 1',
      'Todas 15',
    ]);
    expect(names().length).toBe(12);
    expect(names()[0]).toBe('Acme Corp');
    expect(view.text()).toContain('Mostrando 1–12 de 14');
    const first = view.element.querySelector('tbody tr')!;
    expect(view.text(first)).toBe('AC Acme Corp acme 10 1 v1.2.0 Activa');
    expect(view.text(view.element.querySelectorAll('tbody tr')[1])).toContain('—');
  });

  it('sorts by a header: members by number, a second click descends, another header ascends', () => {
    view.answer('GET', LIST, ORGS);
    view.click('Todas 15');
    view.click(/^Miembros/);
    expect(names().slice(0, 3)).toEqual(['Team 10', 'Team 11', 'Old Co']);
    expect(view.element.querySelector('th[aria-sort="ascending"]')?.textContent).toContain(
      'Miembros↑',
    );
    view.click(/^Miembros/);
    // Acme and Team 20 tie at 10 and keep the answer's order.
    expect(names().slice(0, 3)).toEqual(['Team 21', 'Acme Corp', 'Team 20']);
    expect(view.text(view.element.querySelector('thead')!)).toContain(
      'Nombre ↕ Miembros ↓ Propuestas ↕',
    );
    view.click(/^Nombre/);
    expect(names().slice(0, 2)).toEqual(['Acme Corp', 'Beta Labs']);
  });

  it('search applies 250 ms after the last key, back on page 1; a chip applies at once', () => {
    vi.useFakeTimers();
    view.answer('GET', LIST, ORGS);
    view.click('Página siguiente');
    expect(view.text()).toContain('Mostrando 13–14 de 14');

    view.type(searchBox(), 'be');
    vi.advanceTimersByTime(200);
    view.type(searchBox(), 'BETA');
    vi.advanceTimersByTime(249);
    view.fixture.detectChanges();
    expect(view.text()).toContain('Mostrando 13–14 de 14');
    vi.advanceTimersByTime(1);
    view.fixture.detectChanges();
    expect(names()).toEqual(['Beta Labs']);

    view.click('Archivadas 1');
    expect(view.text()).toContain(
      'No hay organizaciones que coincidan Prueba a quitar filtros o limpiar la búsqueda.',
    );
    expect(view.text()).toContain('Archivadas 1');
  });

  it('a row opens its organisation; the "more" button does not', () => {
    view.answer('GET', LIST, ORGS);
    const navigate = vi.spyOn(view.router, 'navigate').mockResolvedValue(true);
    const row = view.element.querySelector('tbody tr') as HTMLElement;
    view.click('Más acciones', row);
    expect(navigate).not.toHaveBeenCalled();
    (row.querySelector('td:nth-child(2)') as HTMLElement).click();
    expect(navigate).toHaveBeenCalledWith(['/orgs', 'acme']);
    expect(row.querySelector('a.org-name')?.getAttribute('href')).toBe('/orgs/acme');
  });

  it('exports the filtered, sorted list of every page', () => {
    view.answer('GET', LIST, ORGS);
    const exportCsv = vi
      .spyOn(TestBed.inject(ExportService), 'exportCsv')
      .mockImplementation(() => undefined);
    view.click('Todas 15');
    view.click(/^Miembros/);
    view.click(/^Miembros/);
    view.click('Exportar CSV');
    const [rows, columns, base] = exportCsv.mock.calls[0];
    expect(rows.length).toBe(15);
    expect(rows.slice(0, 2).map((row) => row['slug'])).toEqual(['team-21', 'acme']);
    expect(columns).toEqual([
      'slug',
      'name',
      'status',
      'memberCount',
      'openProposals',
      'lastVersion',
    ]);
    expect(base).toBe('orgs');
  });

  it('"Exportar CSV" waits for a non-empty list; a failed load leaves the list as it was', () => {
    view.fail('GET', LIST, 500);
    expect(view.button('Exportar CSV').disabled).toBe(true);
  });

  it('shows names as text', () => {
    view.answer('GET', LIST, [org('x-co', '<img src=x onerror=alert(1)>', 1)]);
    expect(view.element.querySelector('tbody img')).toBeNull();
    expect(names()).toEqual(['<img src=x onerror=alert(1)>']);
  });

  describe('create dialog', () => {
    const dialog = () => view.element.querySelector('app-create-org-dialog') as HTMLElement;
    const inputs = () => Array.from(dialog().querySelectorAll('input')) as HTMLInputElement[];
    const createButton = () => view.button('Crear organización', dialog());

    beforeEach(() => {
      view.answer('GET', LIST, ORGS);
      view.click('Crear organización');
    });

    it('suggests the slug from the name until the slug is typed by hand', async () => {
      await view.settle();
      const [name, slug] = inputs();
      expect(document.activeElement).toBe(name);
      view.type(name, 'Órbita Ñandú 2');
      expect(slug.value).toBe('orbita-nandu-2');
      expect(createButton().disabled).toBe(false);
      view.type(slug, 'orbita');
      view.type(name, 'Otra cosa');
      expect(slug.value).toBe('orbita');
    });

    it('explains an invalid slug and keeps the button disabled; a blank name too', () => {
      const [name, slug] = inputs();
      expect(view.text(dialog())).toContain(
        'Solo minúsculas, números y guiones. Inmutable tras crear.',
      );
      view.type(name, 'Acme');
      view.type(slug, '1ab');
      expect(view.text(dialog())).toContain('Debe ser kebab-case · 3–50 caracteres');
      expect(createButton().disabled).toBe(true);
      view.type(slug, 'abc');
      view.type(name, '   ');
      expect(createButton().disabled).toBe(true);
    });

    it.each([
      [409, null, 'Ya existe una organización con ese slug.'],
      [400, { detail: 'slug reservado' }, 'slug reservado'],
      [400, {}, 'Datos inválidos'],
      [500, { detail: 'boom' }, 'No se pudo crear la organización.'],
    ])('a %i refusal shows its message and the dialog stays', (status, body, message) => {
      const [name] = inputs();
      view.type(name, 'Acme Corp');
      view.click('Crear organización', dialog());
      expect(view.button('Creando…', dialog()).disabled).toBe(true);
      view.fail('POST', '/api/v1/admin/orgs', status, body);
      expect(view.text(dialog())).toContain(message);
      expect(createButton().disabled).toBe(false);
    });

    it('a creation closes the dialog, says so and reloads the list', () => {
      const [name] = inputs();
      view.type(name, 'New Co');
      view.click('Crear organización', dialog());
      const request = view.answer('POST', '/api/v1/admin/orgs', { slug: 'new-co', name: 'New Co' });
      expect(request.request.body).toEqual({ slug: 'new-co', name: 'New Co' });
      expect(dialog()).toBeNull();
      expect(view.toasts()).toEqual(['info: Organización "new-co" creada']);
      view.answer('GET', LIST, [...ORGS, org('new-co', 'New Co', 0)]);
      expect(view.text()).toContain('15 activas');
    });

    it('Cancelar closes without a request', () => {
      view.click('Cancelar', dialog());
      expect(dialog()).toBeNull();
      expect(view.pending()).toEqual([]);
    });
  });
});
