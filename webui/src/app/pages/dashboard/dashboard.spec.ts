import { TestBed } from '@angular/core/testing';
import { HttpTestingController } from '@angular/common/http/testing';

import { AdminStats } from '../../core/api-types';
import { DEFAULT_REST_ORIGIN } from '../../core/backend-url.service';
import { PermissionsService } from '../../core/permissions.service';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { loadIdentity } from '../../testing/sign-in';
import { DashboardComponent } from './dashboard';

const STATS = '/api/v1/admin/stats';

function stats(overrides: Partial<AdminStats> = {}): AdminStats {
  return {
    generatedAt: new Date(2026, 11, 17, 9, 5).toISOString(),
    orgs: { active: 7, archived: 2 },
    users: { total: 31, createdLast30d: 4 },
    tokens: { active: 12, revoked: 3 },
    proposals: { open: 5, merged: 40, rejected: 6 },
    audit: {
      lastEvents: [
        {
          ts: new Date(2026, 11, 16, 18, 30).toISOString(),
          event: 'TOKEN_REVOKED',
          actor: 'ana@example.com',
          org: 'acme',
        },
        {
          ts: new Date(2026, 11, 16, 8, 0).toISOString(),
          event: 'USER_CREATED',
          actor: 'system',
          org: '',
        },
      ],
    },
    ...overrides,
  };
}

describe('DashboardComponent', () => {
  let view: PageHarness<DashboardComponent>;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [
        ...pageProviders(),
        { provide: DEFAULT_REST_ORIGIN, useValue: 'https://skills.example.com' },
      ],
    });
    localStorage.removeItem('vntr_backend_url');
  });

  afterEach(() => view.http.verify());

  function open() {
    view = new PageHarness(DashboardComponent);
    return view;
  }

  it('shows the four tiles, the sub-title with host and time, and the latest events in answer order', () => {
    open().answer('GET', STATS, stats());
    const text = view.text();
    expect(text).toContain('Resumen del sistema · skills.example.com · actualizado 09:05');
    const tiles = Array.from(view.element.querySelectorAll('.kpi')).map((tile) => view.text(tile));
    expect(tiles).toEqual([
      'Organizaciones 7 2 archivadas',
      'Usuarios 31 +4 últimos 30 días',
      'Tokens activos 12 3 revocados contador global pendiente',
      'Propuestas 5 40 merged 6 rechazadas histórico',
    ]);
    expect(text).toContain('Últimos 2 eventos del audit log');
    const rows = Array.from(view.element.querySelectorAll('.activity-row'));
    expect(rows.map((row) => view.text(row))).toEqual([
      'ana · TOKEN_REVOKED · acme 16/12 18:30',
      'system · USER_CREATED · — 16/12 08:00',
    ]);
    expect(rows[0].querySelector('.activity-row__icon--danger')).not.toBeNull();
    expect(rows[1].querySelector('.activity-row__icon--success')).not.toBeNull();
    expect(view.element.querySelector('a[href="/audit"]')?.textContent).toContain(
      'Ver audit log →',
    );
  });

  it('"Solo activas" only without archived organisations; no deltas at zero; no events is the empty state', () => {
    open().answer('GET', STATS, {
      ...stats({ generatedAt: undefined as never }),
      orgs: { active: 3, archived: 0 },
      users: { total: 1, createdLast30d: 0 },
      tokens: { active: 0, revoked: 0 },
      audit: { lastEvents: [] },
    });
    const tiles = Array.from(view.element.querySelectorAll('.kpi')).map((tile) => view.text(tile));
    expect(tiles.slice(0, 3)).toEqual([
      'Organizaciones 3 Solo activas',
      'Usuarios 1 últimos 30 días',
      'Tokens activos 0 contador global pendiente',
    ]);
    expect(view.text()).not.toContain('actualizado');
    expect(view.text()).toContain('Aún no hay actividad Los eventos del sistema aparecerán aquí.');
  });

  it('a failed refresh keeps the statistics shown; a first failure shows the empty state', () => {
    open().fail('GET', STATS, 503);
    expect(view.text()).toContain(
      'No se pudieron cargar las métricas Intenta refrescar la página.',
    );

    view.click('Refrescar');
    expect(view.button('Refrescar').disabled).toBe(true);
    expect(view.element.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(view.text()).not.toContain('No se pudieron cargar');
    view.answer('GET', STATS, stats());
    view.click('Refrescar');
    view.fail('GET', STATS, 500);
    expect(view.text()).toContain('Organizaciones 7');
    expect(view.button('Refrescar').disabled).toBe(false);
  });

  it('greets by the first word of the identity name', async () => {
    await loadIdentity(TestBed.inject(PermissionsService), TestBed.inject(HttpTestingController), {
      fullName: 'Luis Gómez',
      email: 'l@x.io',
    });
    open().answer('GET', STATS, stats());
    expect(view.element.querySelector('h1')?.textContent).toMatch(
      /^Buen(os|as) (días|tardes|noches), Luis$/,
    );
  });

  it('shows event text as text', () => {
    const hostile = '<img src=x onerror="window.__hit=1">';
    open().answer(
      'GET',
      STATS,
      stats({ audit: { lastEvents: [{ ts: '', event: hostile, actor: hostile, org: hostile }] } }),
    );
    expect(view.element.querySelector('.activity-row img')).toBeNull();
    expect(view.text(view.element.querySelector('.activity-row')!)).toContain(hostile);
  });
});
