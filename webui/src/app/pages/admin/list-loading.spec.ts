import { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { PageHarness, pageProviders } from '../../testing/page-harness';
import { AuditComponent } from '../audit/audit';
import { OrgsListComponent } from '../orgs-list/orgs-list';
import { UsersListComponent } from '../users/users-list';

// Each list page: its first request, an empty answer, and the texts that claim "no results".
const PAGES: [string, Type<unknown>, string, unknown, string[]][] = [
  [
    'Usuarios',
    UsersListComponent,
    '/api/v1/admin/users',
    [],
    ['0 usuarios totales', 'Sin resultados'],
  ],
  [
    'Organizaciones',
    OrgsListComponent,
    '/api/v1/admin/orgs?includeArchived=true',
    [],
    ['0 activas', 'No hay organizaciones que coincidan'],
  ],
  [
    'the audit log',
    AuditComponent,
    '/api/v1/admin/audit?limit=100',
    { entries: [], nextCursor: null },
    ['No hay más', 'No hay eventos'],
  ],
];

describe('a list page before its first answer', () => {
  beforeEach(() => TestBed.configureTestingModule({ providers: pageProviders() }));

  it.each(PAGES)(
    '%s says it is loading, and "no results" only after an empty answer',
    (_, page, url, empty, noResults) => {
      const view = new PageHarness(page);
      const waiting = view.text();
      expect(waiting).toContain('Cargando');
      for (const text of noResults) expect(waiting).not.toContain(text);

      view.answer('GET', url, empty);
      const answered = view.text();
      expect(answered).not.toContain('Cargando');
      for (const text of noResults) expect(answered).toContain(text);
      view.http.verify();
    },
  );

  it.each(PAGES)(
    '%s says the load failed rather than that nothing matched',
    (_, page, url, _empty, noResults) => {
      const view = new PageHarness(page);
      view.fail('GET', url, 500);
      const failed = view.text();
      expect(failed).toContain('No se pudo cargar');
      expect(failed).not.toContain(noResults.at(-1)!);
    },
  );
});
