import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';

import { JiraIssue, JiraIssuesPage } from '../../core/jira-records';
import { jiraIssue, words } from '../../testing/jira';
import { FakeBridge } from '../../testing/fake-bridge';
import { IssuesListComponent } from './issues-list';
import { openingIssues } from './issues-opening';

@Component({ template: '' })
class Blank {}

const page = (issues: JiraIssue[], fetched_at = 'epoch:1796000000'): JiraIssuesPage => ({
  issues,
  fetched_at,
});

const SAMPLE = [
  jiraIssue('TAR-101', {
    summary: 'Sincronizar skills',
    priority: 'High',
    issue_type: 'Story',
    status: 'In Progress',
    status_category: 'indeterminate',
    sprint: 'TAR Sprint 7',
  }),
  jiraIssue('TAR-102', {
    summary: 'Error al guardar',
    priority: 'Highest',
    issue_type: 'Bug',
    description: 'Se pierde la CUENTA anterior',
  }),
  jiraIssue('OPS-7', {
    summary: 'Renovar certificado',
    project: 'Operaciones',
    priority: 'Lowest',
    status: 'Hecho',
    status_category: 'Done',
  }),
  jiraIssue('OPS-8', {
    summary: 'Alertas duplicadas',
    project: 'Operaciones',
    priority: 'Critical',
    issue_type: 'Bug',
    status_category: 'custom',
  }),
  jiraIssue('ZED-1', { project: 'Alfa', priority: 'HIGH', updated: '' }),
];

describe('IssuesListComponent', () => {
  let bridge: FakeBridge;
  let fixture: ComponentFixture<IssuesListComponent>;
  let list: IssuesListComponent;

  async function open(given: FakeBridge) {
    bridge = given;
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideRouter([{ path: 'issue-detail/:key', component: Blank }]),
      ],
    });
    fixture = TestBed.createComponent(IssuesListComponent);
    list = fixture.componentInstance;
    await settle();
  }

  async function settle() {
    for (let i = 0; i < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve));
      fixture.detectChanges();
      await fixture.whenStable();
    }
  }

  const el = () => fixture.nativeElement as HTMLElement;
  const squash = (node: Element | null) => (node ? words(node) : null);
  const keys = () =>
    Array.from(el().querySelectorAll('.issue-row__key')).map((k) => k.textContent!.trim());

  async function choose(label: string, value: string) {
    const select = el().querySelector(`select[aria-label="${label}"]`) as HTMLSelectElement;
    select.value = value;
    select.dispatchEvent(new Event('change'));
    await settle();
  }

  async function search(text: string) {
    const input = el().querySelector('vn-search input') as HTMLInputElement;
    input.value = text;
    input.dispatchEvent(new Event('input'));
    await settle();
  }

  it('asks for the default query, with no jql key, and shows each issue as a row', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    expect(bridge.calls).toEqual([{ command: 'fetch_jira_issues', args: undefined }]);
    expect(keys()).toEqual(['TAR-101', 'TAR-102', 'OPS-7', 'OPS-8', 'ZED-1']);
    const day = new Date('2026-12-01T09:30:12.000+0100');
    const shown = `${String(day.getDate()).padStart(2, '0')}/${String(day.getMonth() + 1).padStart(2, '0')}/${day.getFullYear()}`;
    expect(squash(el().querySelector('.issue-row'))).toBe(
      `TAR-101 Story ↑ High In Progress Sincronizar skills Tarvo Dev · TAR Sprint 7 · ${shown}`,
    );
    // No sprint, no sprint part; no update time, nothing after the dot.
    expect(squash(el().querySelectorAll('.issue-row__meta')[4])).toBe('Alfa ·');
    const at = new Date(1796000000 * 1000);
    const two = (n: number) => String(n).padStart(2, '0');
    expect(squash(el().querySelector('.issues-updated'))).toBe(
      `Actualizado: ${two(at.getDate())}/${two(at.getMonth() + 1)}/${at.getFullYear()} ${two(at.getHours())}:${two(at.getMinutes())}`,
    );
    expect(squash(el().querySelector('.issues-updated'))).not.toContain('epoch');
    expect(el().querySelector('.issues-banner')).toBeNull();
  });

  it('marks priorities by exact name and colours them by the name in lower case', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    const priorities = Array.from(el().querySelectorAll('.issue-row__priority')).map((p) => [
      squash(p),
      p.className,
    ]);
    expect(priorities).toEqual([
      ['↑ High', 'issue-row__priority priority-high'],
      ['⬆ Highest', 'issue-row__priority priority-highest'],
      ['⬇ Lowest', 'issue-row__priority priority-lowest'],
      ['• Critical', 'issue-row__priority priority-critical'],
      ['• HIGH', 'issue-row__priority priority-high'],
    ]);
    const statuses = Array.from(
      el().querySelectorAll('.issue-row__top .issue-badge:last-child'),
    ).map((b) => b.className);
    expect(statuses).toEqual([
      'issue-badge issue-badge--progress',
      'issue-badge issue-badge--todo',
      'issue-badge issue-badge--done',
      'issue-badge issue-badge--todo',
      'issue-badge issue-badge--todo',
    ]);
  });

  it('filters by search text in key, summary and description, project and type together', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    const projects = Array.from(el().querySelectorAll('select[aria-label="Proyecto"] option')).map(
      (o) => o.textContent!.trim(),
    );
    expect(projects).toEqual(['Todos los proyectos', 'Alfa', 'Operaciones', 'Tarvo Dev']);
    const types = Array.from(
      el().querySelectorAll('select[aria-label="Tipo de issue"] option'),
    ).map((o) => o.textContent!.trim());
    expect(types).toEqual(['Todos los tipos', 'Story', 'Bug', 'Task', 'Epic']);

    await search('cuenta');
    expect(keys()).toEqual(['TAR-102']);
    await search('ops-');
    expect(keys()).toEqual(['OPS-7', 'OPS-8']);
    await search('SKILLS');
    expect(keys()).toEqual(['TAR-101']);

    await search('');
    await choose('Proyecto', 'Operaciones');
    expect(keys()).toEqual(['OPS-7', 'OPS-8']);
    await choose('Tipo de issue', 'Bug');
    expect(keys()).toEqual(['OPS-8']);
    await search('nada');
    expect(keys()).toEqual([]);
    expect(squash(el().querySelector('.issues-state'))).toBe(
      'No hay issues que coincidan con los filtros.',
    );
  });

  it('a search over a refreshed list looks in the new issues, not in those it replaced', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    await search('certificado');
    expect(keys()).toEqual(['OPS-7']);
    bridge.answer(
      'fetch_jira_issues',
      page([
        jiraIssue('OPS-7', { summary: 'Otro asunto' }),
        jiraIssue('NEW-1', { summary: 'Nuevo', description: 'CERTIFICADO caducado' }),
      ]),
    );
    (el().querySelector('.page-header__actions button') as HTMLButtonElement).click();
    await settle();
    expect(keys()).toEqual(['NEW-1']);
  });

  it('a first load that fails shows the banner without a cache time', async () => {
    await open(
      new FakeBridge().fail(
        'fetch_jira_issues',
        'No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.',
      ),
    );
    expect(squash(el().querySelector('.issues-banner'))).toBe(
      'No se pudo conectar con Jira: No hay ninguna cuenta Jira conectada. Configura una en Conexión Jira.',
    );
    expect(el().querySelector('.issues-banner')!.getAttribute('role')).toBe('alert');
    expect(squash(el().querySelector('.issues-state'))).toBe(
      'No hay issues que coincidan con los filtros.',
    );
    expect(el().querySelector('.issues-updated')).toBeNull();
  });

  it('a refresh keeps the list while it runs, and after a failure keeps it under a banner naming the cache', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE.slice(0, 2))));
    let reject!: (reason: unknown) => void;
    bridge.answer('fetch_jira_issues', () => new Promise((_, no) => (reject = no)));
    const button = el().querySelector('.page-header__actions button') as HTMLButtonElement;
    button.click();
    await settle();
    expect(button.textContent!.trim()).toBe('Cargando…');
    expect(button.disabled).toBe(true);
    expect(el().querySelector('.issues-region')!.getAttribute('aria-busy')).toBe('true');
    expect(keys()).toEqual(['TAR-101', 'TAR-102']);

    reject('Error HTTP 500 Internal Server Error');
    await settle();
    expect(squash(el().querySelector('.issues-banner'))).toMatch(
      /^No se pudo conectar con Jira: Error HTTP 500 Internal Server Error — Cache de \d\d\/\d\d\/2026 \d\d:\d\d$/,
    );
    expect(keys()).toEqual(['TAR-101', 'TAR-102']);
    expect(el().querySelector('.issues-updated')).toBeNull();
    expect(button.textContent!.trim()).toBe('Actualizar');
  });

  it.each([
    [49, false],
    [50, true],
  ])('with %s issues says whether the list may have been cut', async (count, cut) => {
    const many = Array.from({ length: count }, (_, i) => ({ ...SAMPLE[0], key: `TAR-${i + 1}` }));
    await open(new FakeBridge().answer('fetch_jira_issues', page(many)));
    const note = el().querySelector('.issues-cut');
    expect(note !== null).toBe(cut);
    if (cut)
      expect(squash(note)).toContain(
        'Se muestran las 50 primeras issues; puede haber más en Jira.',
      );
  });

  it('shows "Cargando issues…" only while the first list is on its way', async () => {
    const given = new FakeBridge().answer('fetch_jira_issues', () => new Promise(() => undefined));
    await open(given);
    expect(squash(el().querySelector('.issues-state'))).toBe('Cargando issues…');
  });

  it('a row opens its issue on a click, on Enter and on Space', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    const router = TestBed.inject(Router);
    const rows = el().querySelectorAll<HTMLElement>('.issue-row');
    expect(rows[0].getAttribute('role')).toBe('button');
    expect(rows[0].tabIndex).toBe(0);
    rows[1].click();
    await settle();
    expect(router.url).toBe('/issue-detail/TAR-102');
    rows[2].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(router.url).toBe('/issue-detail/OPS-7');
    rows[3].dispatchEvent(new KeyboardEvent('keydown', { key: ' ' }));
    await settle();
    expect(router.url).toBe('/issue-detail/OPS-8');
  });

  it('shows markup in Jira texts as text', async () => {
    const hostile = '<img src=x onerror="window.hit=1">';
    await open(
      new FakeBridge().answer(
        'fetch_jira_issues',
        page([jiraIssue('X-1', { summary: hostile, project: hostile, status: hostile })]),
      ),
    );
    expect(el().querySelector('img')).toBeNull();
    expect(el().querySelector('.issue-row__summary')!.textContent).toBe(hostile);
  });

  it('warns on the console when a filter pass takes longer than 100 ms', async () => {
    await open(new FakeBridge().answer('fetch_jira_issues', page(SAMPLE)));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const times = [1000, 1150.04];
    vi.spyOn(performance, 'now').mockImplementation(() => times.shift() ?? 0);
    list.filterText.set('x');
    list.filteredIssues();
    expect(warn).toHaveBeenCalledWith('[REQ-0097] filteredIssues tardó 150.0ms (umbral: 100ms)');
    vi.restoreAllMocks();
  });
});

describe('IssuesListComponent opened through its route', () => {
  /** The list's route, its fetch started by `openingIssues`, with the page's code held back until `release`. */
  async function navigate(bridge: FakeBridge) {
    let release!: () => void;
    const codeLoaded = new Promise<void>((resolve) => (release = resolve));
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideRouter([
          {
            path: 'issues',
            resolve: { opening: openingIssues },
            loadComponent: () => codeLoaded.then(() => IssuesListComponent),
          },
        ]),
      ],
    });
    const harness = await RouterTestingHarness.create();
    const opened = harness.navigateByUrl('/issues', IssuesListComponent);
    await new Promise((resolve) => setTimeout(resolve));
    return { harness, opened, release };
  }

  it('asks for the list while the page code loads, and the page takes that answer', async () => {
    const bridge = new FakeBridge().answer('fetch_jira_issues', page(SAMPLE.slice(0, 2)));
    const { harness, opened, release } = await navigate(bridge);
    expect(bridge.calls).toEqual([{ command: 'fetch_jira_issues', args: undefined }]);
    expect(harness.routeNativeElement?.querySelector('app-issues-list') ?? null).toBeNull();

    release();
    await opened;
    await new Promise((resolve) => setTimeout(resolve));
    harness.detectChanges();
    const shown = Array.from(harness.routeNativeElement!.querySelectorAll('.issue-row__key'), (k) =>
      k.textContent!.trim(),
    );
    expect(shown).toEqual(['TAR-101', 'TAR-102']);
    expect(bridge.commands()).toEqual(['fetch_jira_issues']);
  });

  it('a fetch that failed before the page opened shows the banner once it opens', async () => {
    const bridge = new FakeBridge().fail('fetch_jira_issues', 'Timeout de conexión (10s)');
    const { harness, opened, release } = await navigate(bridge);
    release();
    const list = await opened;
    await new Promise((resolve) => setTimeout(resolve));
    harness.detectChanges();
    expect(list.lastError()).toBe('No se pudo conectar con Jira: Timeout de conexión (10s)');
    expect(list.loading()).toBe(false);
    expect(bridge.commands()).toEqual(['fetch_jira_issues']);
  });
});
