import { Location } from '@angular/common';
import { SpyLocation, provideLocationMocks } from '@angular/common/testing';
import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router, provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';

import { JiraIssueDetail } from '../../core/jira-records';
import { ToastService } from '../../core/toast.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { jiraIssue, words } from '../../testing/jira';
import { IssueDetailComponent } from './issue-detail';

@Component({ template: '' })
class Blank {}

function detail(key: string, fields: Partial<JiraIssueDetail> = {}): JiraIssueDetail {
  return { ...jiraIssue(key), comments: [], ...fields };
}

const FULL = detail('TAR-101', {
  summary: 'Sincronizar skills al iniciar',
  issue_type: 'Story',
  priority: 'High',
  status: 'In Progress',
  project: 'Tarvo Dev',
  sprint: 'TAR Sprint 7',
  epic: 'TAR-90',
  assignee: 'Ana García',
  reporter: 'Luis Romero',
  description: 'h2. Contexto\nSe *sincronizan* las skills.',
  labels: ['sync', 'desktop'],
  comments: [
    { id: '1', author: 'Luis Romero', body: 'Revisado.', created: '2026-11-25T10:15:00.000+0100' },
    {
      id: '2',
      author: 'Ana García',
      body: 'Listo para QA.',
      created: '2026-11-27T10:15:00.000+0100',
    },
  ],
});

function local(text: string): string {
  const d = new Date(text);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

describe('IssueDetailComponent', () => {
  let bridge: FakeBridge;
  let harness: RouterTestingHarness;
  let router: Router;

  async function open(given: FakeBridge, address: string) {
    bridge = given;
    TestBed.configureTestingModule({
      providers: [
        bridge.provider(),
        provideLocationMocks(),
        provideRouter([
          { path: 'issue-detail/:key', component: IssueDetailComponent },
          { path: 'issues', component: Blank },
          { path: 'tarvo/config', component: Blank },
        ]),
      ],
    });
    harness = await RouterTestingHarness.create();
    router = TestBed.inject(Router);
    await harness.navigateByUrl(address);
    await settle();
  }

  async function settle() {
    for (let i = 0; i < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve));
      harness.detectChanges();
      await harness.fixture.whenStable();
    }
  }

  const el = () => harness.routeNativeElement as HTMLElement;
  const squash = (node: Element | null | undefined) => (node ? words(node) : null);
  const all = (selector: string) => Array.from(el().querySelectorAll(selector)).map(squash);
  const toasts = () =>
    TestBed.inject(ToastService)
      .list()
      .map((t) => t.message);

  async function quickSearch(text: string) {
    const input = el().querySelector('input[name=quickSearchKey]') as HTMLInputElement;
    input.value = text;
    input.dispatchEvent(new Event('input'));
    await settle();
    (el().querySelector('form') as HTMLFormElement).dispatchEvent(new Event('submit'));
    await settle();
  }

  it('loads the key of the address unchanged and shows the issue whole', async () => {
    await open(new FakeBridge().answer('fetch_jira_issue_detail', FULL), '/issue-detail/tar-101');
    expect(bridge.calls).toEqual([
      { command: 'fetch_jira_issue_detail', args: { key: 'tar-101' } },
    ]);
    expect(squash(el().querySelector('.issue-detail__top'))).toBe('TAR-101 Story High In Progress');
    expect(el().querySelectorAll('.issue-detail__top .issue-badge')[1].className).toContain(
      'priority-high',
    );
    expect(squash(el().querySelector('.issue-detail__summary'))).toBe(
      'Sincronizar skills al iniciar',
    );
    expect(all('.issue-detail__facts > div')).toEqual([
      'Proyecto Tarvo Dev',
      'Sprint TAR Sprint 7',
      'Épica TAR-90',
      'Asignado a Ana García',
      'Reporter Luis Romero',
      `Actualizado ${local(FULL.updated)}`,
    ]);
    expect(all('.issue-badge--label')).toEqual(['sync', 'desktop']);
    expect(el().querySelector('.issue-detail__description')!.textContent).toBe(
      'h2. Contexto\nSe *sincronizan* las skills.',
    );
    expect(all('.issue-comment')).toEqual([
      `Luis Romero ${local('2026-11-25T10:15:00.000+0100')} Revisado.`,
      `Ana García ${local('2026-11-27T10:15:00.000+0100')} Listo para QA.`,
    ]);
    expect(squash(el().querySelector('#issue-comments-title'))).toBe('Últimos comentarios');
  });

  it('an issue with no optional facts, description or comments shows only what it has', async () => {
    await open(
      new FakeBridge().answer('fetch_jira_issue_detail', detail('OPS-8', { updated: '' })),
      '/issue-detail/OPS-8',
    );
    expect(all('.issue-detail__facts dt')).toEqual(['Proyecto', 'Actualizado']);
    expect(squash(el().querySelector('.issue-detail__none'))).toBe('Sin descripción');
    expect(el().querySelector('.issue-detail__comments')).toBeNull();
    expect(el().querySelector('.issue-detail__labels')).toBeNull();
  });

  it('a quick search trims and upper-cases the key, loads it once and replaces the address', async () => {
    await open(
      new FakeBridge().answer('fetch_jira_issue_detail', (args) => detail(String(args?.['key']))),
      '/issue-detail/TAR-1',
    );
    const location = TestBed.inject(Location) as SpyLocation;
    location.urlChanges.length = 0;
    await quickSearch('  abc-12 ');
    expect(bridge.calls.map((c) => c.args?.['key'])).toEqual(['TAR-1', 'ABC-12']);
    expect(router.url).toBe('/issue-detail/ABC-12');
    expect(location.urlChanges).toEqual(['replace: /issue-detail/ABC-12']);
    expect(squash(el().querySelector('.issue-detail__key'))).toBe('ABC-12');
  });

  it('an empty quick search does nothing', async () => {
    await open(new FakeBridge().answer('fetch_jira_issue_detail', FULL), '/issue-detail/TAR-101');
    await quickSearch('   ');
    expect(bridge.calls.length).toBe(1);
    expect(router.url).toBe('/issue-detail/TAR-101');
  });

  it('a failed quick search says why, clears the issue and still changes the address', async () => {
    await open(new FakeBridge().answer('fetch_jira_issue_detail', FULL), '/issue-detail/TAR-101');
    bridge.fail('fetch_jira_issue_detail', 'HTTP 404 Not Found');
    await quickSearch('nope-1');
    expect(toasts()).toEqual(['Error al cargar issue: HTTP 404 Not Found']);
    expect(squash(el().querySelector('.issue-detail__state'))).toBe(
      'Selecciona una issue de la lista o busca por clave.',
    );
    expect(router.url).toBe('/issue-detail/NOPE-1');
  });

  it('shows "Cargando issue…" while the issue is on its way', async () => {
    await open(
      new FakeBridge().answer('fetch_jira_issue_detail', () => new Promise(() => undefined)),
      '/issue-detail/TAR-101',
    );
    expect(squash(el().querySelector('.issue-detail__state'))).toBe('Cargando issue…');
    expect(el().querySelector('.issue-detail__region')!.getAttribute('aria-busy')).toBe('true');
  });

  it('"← Volver" opens the list and the start button the project configuration with the issue', async () => {
    await open(new FakeBridge().answer('fetch_jira_issue_detail', FULL), '/issue-detail/TAR-101');
    const start = Array.from(el().querySelectorAll('button')).find((b) =>
      b.textContent!.includes('Iniciar tarvo de desarrollo'),
    )!;
    start.click();
    await settle();
    expect(router.url).toBe('/tarvo/config?issueKey=TAR-101');

    await harness.navigateByUrl('/issue-detail/TAR-101');
    await settle();
    const back = Array.from(el().querySelectorAll('button')).find((b) =>
      b.textContent!.includes('← Volver'),
    )!;
    back.click();
    await settle();
    expect(router.url).toBe('/issues');
  });

  it('shows markup in Jira texts as text', async () => {
    const hostile = '<img src=x onerror="window.hit=1">';
    const issue = detail('X-1', {
      summary: hostile,
      description: hostile,
      labels: [hostile],
      reporter: hostile,
      comments: [{ id: '1', author: hostile, body: hostile, created: hostile }],
    });
    await open(new FakeBridge().answer('fetch_jira_issue_detail', issue), '/issue-detail/X-1');
    expect(el().querySelector('img')).toBeNull();
    expect(el().querySelector('.issue-comment__body')!.textContent).toBe(hostile);
    // A time that is not a date is shown as it came.
    expect(el().querySelector('.issue-comment__date')!.textContent).toBe(hostile);
  });
});
