import { TestBed } from '@angular/core/testing';

import { AuditEntry } from '../../core/api-types';
import { ExportService } from '../../core/export.service';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { AuditComponent } from './audit';

const FIRST = '/api/v1/admin/audit?limit=100';
const after = (cursor: string) => `${FIRST}&cursor=${cursor}`;

function entries(count: number, from = 0): AuditEntry[] {
  const events = ['TOKEN_ISSUED', 'ORG_CREATED', 'SUPERADMIN_RECOVERY', 'USER_DELETED'];
  return Array.from({ length: count }, (_, i) => ({
    ts: new Date(2026, 11, 17, 9, 0, from + i).toISOString(),
    event: events[(from + i) % events.length],
    actor: (from + i) % 2 === 0 ? 'system' : `user${from + i}@example.com`,
    org: (from + i) % 3 === 0 ? '' : 'acme',
    payload: (from + i) % 5 === 0 ? {} : { n: from + i },
  }));
}

describe('AuditComponent', () => {
  let view: PageHarness<AuditComponent>;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: pageProviders() });
    view = new PageHarness(AuditComponent);
  });

  afterEach(() => {
    vi.useRealTimers();
    view.http.verify();
  });

  const rows = () => Array.from(view.element.querySelectorAll('tbody tr')) as HTMLElement[];

  it('pages with the cursor until there is none', () => {
    expect(view.element.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(view.button('JSONL').disabled).toBe(true);
    view.answer('GET', FIRST, { entries: entries(5), nextCursor: 'c1' });
    expect(view.text()).toContain('Eventos del sistema · REQ-0036 · 5 cargados');
    expect(rows().length).toBe(5);

    view.click('Cargar más');
    expect(view.button('Cargar más').disabled).toBe(true);
    view.answer('GET', after('c1'), { entries: entries(3, 5), nextCursor: null });
    expect(view.text()).toContain('8 cargados');
    expect(view.button('No hay más').disabled).toBe(true);
  });

  it('"Refrescar" starts again from the first page', () => {
    view.answer('GET', FIRST, { entries: entries(5), nextCursor: 'c1' });
    view.click('Cargar más');
    view.answer('GET', after('c1'), { entries: entries(1, 5), nextCursor: 'c2' });
    view.click('Refrescar');
    expect(rows().length).toBe(0);
    view.answer('GET', FIRST, { entries: entries(2), nextCursor: null });
    expect(view.text()).toContain('2 cargados');
  });

  it('a failed page keeps what was loaded and can be asked again', () => {
    view.answer('GET', FIRST, { entries: entries(4), nextCursor: 'c1' });
    view.click('Cargar más');
    view.fail('GET', after('c1'), 500);
    expect(rows().length).toBe(4);
    expect(view.button('Cargar más').disabled).toBe(false);
  });

  it('draws a long log only near the viewport and tells screen readers its whole length', () => {
    view.answer('GET', FIRST, { entries: entries(5000), nextCursor: null });
    const drawn = view.element.querySelectorAll('tbody tr.audit-row');
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(60);
    expect(view.element.querySelector('table')!.getAttribute('aria-rowcount')).toBe('5001');
    expect(drawn[0].getAttribute('aria-rowindex')).toBe('2');
    // The undrawn rows keep their room, out of the accessibility tree.
    const spacer = view.element.querySelector<HTMLElement>('tbody tr.virtual-spacer:last-child')!;
    expect(spacer.getAttribute('aria-hidden')).toBe('true');
    expect(parseFloat(spacer.querySelector('td')!.style.height)).toBeGreaterThan(100_000);
  });

  it('shows a row with time, day, actor, event, org and payload', () => {
    view.answer('GET', FIRST, { entries: entries(2), nextCursor: null });
    expect(view.text(rows()[0])).toBe('09:00:00 17 dic system TOKEN_ISSUED — —');
    expect(view.text(rows()[1])).toBe(
      '09:00:01 17 dic U user1@example.com ORG_CREATED acme { "n": 1 }',
    );
    expect(rows()[0].querySelector('.who__tile')).not.toBeNull();
    expect(rows()[1].querySelector('.who__tile')).toBeNull();
    expect(rows()[0].querySelector('.tone--accent')).not.toBeNull();
    expect(rows()[1].querySelector('.tone--success')).not.toBeNull();
  });

  it('groups and search filter what is loaded; the search waits 200 ms', () => {
    vi.useFakeTimers();
    view.answer('GET', FIRST, { entries: entries(8), nextCursor: null });
    view.click('Recovery');
    expect(rows().map((row) => view.text(row.querySelector('td:nth-child(3)')!))).toEqual([
      'SUPERADMIN_RECOVERY',
      'SUPERADMIN_RECOVERY',
    ]);
    view.click('Todas');
    const search = view.element.querySelector('vn-search input') as HTMLInputElement;
    view.type(search, 'USER5');
    vi.advanceTimersByTime(199);
    view.fixture.detectChanges();
    expect(rows().length).toBe(8);
    vi.advanceTimersByTime(1);
    view.fixture.detectChanges();
    expect(rows().length).toBe(1);
    view.click('Tokens');
    expect(view.text()).toContain('No hay eventos Prueba a ajustar los filtros.');
  });

  it('a click selects every entry with the same timestamp; a second click clears it', () => {
    const [a, b] = entries(2);
    view.answer('GET', FIRST, {
      entries: [a, { ...b, ts: a.ts }, entries(3)[2]],
      nextCursor: null,
    });
    rows()[1].click();
    view.fixture.detectChanges();
    expect(rows().map((row) => row.getAttribute('aria-selected'))).toEqual([
      'true',
      'true',
      'false',
    ]);
    rows()[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    view.fixture.detectChanges();
    expect(rows().filter((row) => row.classList.contains('audit-row--selected')).length).toBe(0);
  });

  it('exports the visible entries as CSV and as JSON Lines', () => {
    view.answer('GET', FIRST, { entries: entries(8), nextCursor: null });
    const exporter = TestBed.inject(ExportService);
    const csv = vi.spyOn(exporter, 'exportCsv').mockImplementation(() => undefined);
    const jsonl = vi.spyOn(exporter, 'exportJsonl').mockImplementation(() => undefined);
    view.click('Orgs');
    view.click('CSV');
    view.click('JSONL');
    const orgEntries = entries(8).filter((entry) => entry.event === 'ORG_CREATED');
    expect(csv).toHaveBeenCalledWith(
      orgEntries,
      ['ts', 'event', 'actor', 'org', 'payload'],
      'audit',
    );
    expect(jsonl).toHaveBeenCalledWith(orgEntries, 'audit');
  });

  it('shows payloads and actors as text', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    view.answer('GET', FIRST, {
      entries: [
        { ts: '', event: 'USER_CREATED', actor: hostile, org: hostile, payload: { html: hostile } },
      ],
      nextCursor: null,
    });
    expect(view.element.querySelector('tbody img')).toBeNull();
    expect(view.text(rows()[0])).toContain(`"html": "${hostile}"`);
  });
});
