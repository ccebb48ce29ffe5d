import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Observable, firstValueFrom } from 'rxjs';

import { ApiService } from './api.service';

describe('ApiService', () => {
  let api: ApiService;
  let http: HttpTestingController;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [provideHttpClient(), provideHttpClientTesting()],
    });
    api = TestBed.inject(ApiService);
    http = TestBed.inject(HttpTestingController);
  });

  afterEach(() => http.verify());

  /** Subscribes, answers the one request it sent, and hands back the request for inspection. */
  async function send<T>(call: Observable<T>, answer: unknown = {}) {
    const result = firstValueFrom(call);
    const request = http.expectOne(() => true);
    request.flush(answer as never);
    await result;
    return request.request;
  }

  it.each<[string, () => Observable<unknown>, string, string, unknown]>([
    ['me', () => api.me(), 'GET', '/api/v1/me', null],
    ['updateMe', () => api.updateMe('Ana'), 'PATCH', '/api/v1/me', { fullName: 'Ana' }],
    ['getMyOrgs', () => api.getMyOrgs(), 'GET', '/api/v1/orgs', null],
    ['myTokens', () => api.myTokens(), 'GET', '/api/v1/me/tokens', null],
    ['revokeMyToken', () => api.revokeMyToken('t1'), 'DELETE', '/api/v1/me/tokens/t1', null],
    ['stats', () => api.stats(), 'GET', '/api/v1/admin/stats', null],
    [
      'createUser',
      () => api.createUser('a@x', 'Ana'),
      'POST',
      '/api/v1/admin/users',
      { email: 'a@x', fullName: 'Ana' },
    ],
    [
      'updateUser',
      () => api.updateUser('u1', 'Ana'),
      'PATCH',
      '/api/v1/admin/users/u1',
      { fullName: 'Ana' },
    ],
    ['deleteUser', () => api.deleteUser('u1'), 'DELETE', '/api/v1/admin/users/u1', null],
    [
      'createOrg',
      () => api.createOrg('acme', 'Acme'),
      'POST',
      '/api/v1/admin/orgs',
      { slug: 'acme', name: 'Acme' },
    ],
    [
      'updateOrg',
      () => api.updateOrg('acme', 'Acme 2'),
      'PATCH',
      '/api/v1/admin/orgs/acme',
      { name: 'Acme 2' },
    ],
    ['archiveOrg', () => api.archiveOrg('acme'), 'DELETE', '/api/v1/admin/orgs/acme', null],
    [
      'restoreOrg',
      () => api.restoreOrg('acme'),
      'PATCH',
      '/api/v1/admin/orgs/acme',
      { status: 'active' },
    ],
    ['listMembers', () => api.listMembers('acme'), 'GET', '/api/v1/admin/orgs/acme/members', null],
    [
      'addMember',
      () => api.addMember('acme', 'u1', 'ADMIN'),
      'POST',
      '/api/v1/admin/orgs/acme/members',
      { userId: 'u1', role: 'ADMIN' },
    ],
    [
      'changeMemberRole',
      () => api.changeMemberRole('acme', 'u1', 'OWNER'),
      'PATCH',
      '/api/v1/admin/orgs/acme/members/u1',
      { role: 'OWNER' },
    ],
    [
      'transferOwnership',
      () => api.transferOwnership('acme', 'u1', 'u2', true),
      'POST',
      '/api/v1/admin/orgs/acme/transfer-ownership',
      { fromUserId: 'u1', toUserId: 'u2', keepFromAsContributor: true },
    ],
    [
      'removeMember',
      () => api.removeMember('acme', 'u1'),
      'DELETE',
      '/api/v1/admin/orgs/acme/members/u1',
      null,
    ],
    ['listTokens', () => api.listTokens('acme'), 'GET', '/api/v1/orgs/acme/tokens', null],
    [
      'revokeToken',
      () => api.revokeToken('acme', 't1'),
      'DELETE',
      '/api/v1/admin/orgs/acme/tokens/t1',
      null,
    ],
    ['getTree', () => api.getTree('acme'), 'GET', '/api/v1/orgs/acme/tree?ref=main', null],
    [
      'getOrgTree',
      () => api.getOrgTree('acme', 'v1.2'),
      'GET',
      '/api/v1/orgs/acme/tree?ref=v1.2',
      null,
    ],
    [
      'getBlob',
      () => api.getBlob('acme', 'skills/x/SKILL.md'),
      'GET',
      '/api/v1/orgs/acme/blob/skills/x/SKILL.md?ref=main',
      null,
    ],
    ['listProposals', () => api.listProposals('acme'), 'GET', '/api/v1/orgs/acme/proposals', null],
    [
      'getProposalDiff',
      () => api.getProposalDiff('acme', 'p1'),
      'GET',
      '/api/v1/orgs/acme/proposals/p1/diff',
      null,
    ],
    [
      'approveProposal',
      () => api.approveProposal('acme', 'p1', 'minor'),
      'POST',
      '/api/v1/orgs/acme/proposals/p1/approve',
      { versionBump: 'minor' },
    ],
    [
      'rejectProposal',
      () => api.rejectProposal('acme', 'p1', 'no'),
      'POST',
      '/api/v1/orgs/acme/proposals/p1/reject',
      { reason: 'no' },
    ],
    [
      'addComment',
      () => api.addComment('acme', 'p1', 'hola'),
      'POST',
      '/api/v1/orgs/acme/proposals/p1/comments',
      { text: 'hola' },
    ],
    [
      'submitProposal',
      () =>
        api.submitProposal('acme', 'Nueva skill', [
          { action: 'ADD', path: 'skills/a/SKILL.md', content: '# A' },
        ]),
      'POST',
      '/api/v1/orgs/acme/proposals',
      {
        title: 'Nueva skill',
        operations: [{ action: 'ADD', path: 'skills/a/SKILL.md', content: '# A' }],
      },
    ],
  ])('%s sends %s %s', async (_name, call, method, url, body) => {
    const request = await send(call());
    expect(request.method).toBe(method);
    expect(request.urlWithParams).toBe(url);
    expect(request.body).toEqual(body);
  });

  it('encodes every value it puts in a path, so it cannot reach another resource', async () => {
    const cases: Array<[Observable<unknown>, string]> = [
      [api.listTokens('a/b?c#d'), '/api/v1/orgs/a%2Fb%3Fc%23d/tokens'],
      [api.revokeToken('x y', '1/../2'), '/api/v1/admin/orgs/x%20y/tokens/1%2F..%2F2'],
      [api.deleteUser('u%1'), '/api/v1/admin/users/u%251'],
      [
        api.getBlob('acme', 'dir/a b#.md', 'feat/x'),
        '/api/v1/orgs/acme/blob/dir/a%20b%23.md?ref=feat%2Fx',
      ],
      [api.getTree('acme', 'a&b=c'), '/api/v1/orgs/acme/tree?ref=a%26b%3Dc'],
    ];
    for (const [call, url] of cases) expect((await send(call)).urlWithParams).toBe(url);
  });

  it('getBlobAsText asks for plain text with the path in the query', async () => {
    const result = firstValueFrom(api.getBlobAsText('acme', 'skills/a b/SKILL.md'));
    const request = http.expectOne(
      '/api/v1/orgs/acme/blob?ref=main&path=skills%2Fa%20b%2FSKILL.md',
    );
    expect(request.request.responseType).toBe('text');
    request.flush('# texto');
    await expect(result).resolves.toBe('# texto');
  });

  it('getArchive asks for binary data', async () => {
    const result = firstValueFrom(api.getArchive('acme'));
    const request = http.expectOne('/api/v1/orgs/acme/archive?ref=main');
    expect(request.request.responseType).toBe('blob');
    request.flush(new Blob([new Uint8Array([0x1f, 0x8b])]));
    expect(await result).toBeInstanceOf(Blob);
  });

  it.each<[string, () => Observable<unknown>, string]>([
    ['listOrgs()', () => api.listOrgs(), '/api/v1/admin/orgs'],
    ['listOrgs(false)', () => api.listOrgs(false), '/api/v1/admin/orgs'],
    ['listOrgs(true)', () => api.listOrgs(true), '/api/v1/admin/orgs?includeArchived=true'],
    [
      'listOrgs with q and sort',
      () => api.listOrgs({ q: 'ac me', sort: 'name' }),
      '/api/v1/admin/orgs?q=ac%20me&sort=name',
    ],
    [
      'listOrgs with empty q',
      () => api.listOrgs({ includeArchived: false, q: '' }),
      '/api/v1/admin/orgs',
    ],
    ['listUsers()', () => api.listUsers(), '/api/v1/admin/users'],
    ['listUsers with q', () => api.listUsers({ q: 'ana', sort: '' }), '/api/v1/admin/users?q=ana'],
    [
      'queryAudit',
      () => api.queryAudit({ limit: 100, cursor: 'c1', actor: '', org: null, event: undefined }),
      '/api/v1/admin/audit?limit=100&cursor=c1',
    ],
  ])('%s builds its query from the values given', async (_name, call, url) => {
    expect((await send(call())).urlWithParams).toBe(url);
  });

  it.each([
    ['an empty expiry', '', null],
    ['no expiry', undefined, null],
    ['an expiry', '2027-01-01', '2027-01-01'],
  ])('issueToken with %s sends expiresAt %s', async (_label, expiresAt, sent) => {
    const request = await send(api.issueToken('acme', 'u1', 'READ', expiresAt), { token: 'x' });
    expect(request.body).toEqual({ userId: 'u1', scope: 'READ', expiresAt: sent });
  });

  it('applyStagingOp sends a multipart form, with the content as a text file named after the path', async () => {
    const request = await send(
      api.applyStagingOp('acme', 'ADD', 'skills/review/SKILL.md', '# Review'),
    );
    expect(request.url).toBe('/api/v1/orgs/acme/staging/ops');
    const form = request.body as FormData;
    expect(form.get('action')).toBe('ADD');
    expect(form.get('path')).toBe('skills/review/SKILL.md');
    const file = form.get('file') as File;
    expect(file.name).toBe('SKILL.md');
    expect(file.type).toBe('text/plain');
    expect(await file.text()).toBe('# Review');
  });

  it('applyStagingOp without content sends action and path only', async () => {
    const form = (await send(api.applyStagingOp('acme', 'DELETE', 'skills/old/SKILL.md')))
      .body as FormData;
    expect([...form.keys()]).toEqual(['action', 'path']);
  });

  it('sends nothing until subscribed, and once per subscription', async () => {
    const call = api.me();
    http.expectNone('/api/v1/me');
    const first = firstValueFrom(call);
    const second = firstValueFrom(call);
    const requests = http.match('/api/v1/me');
    expect(requests.length).toBe(2);
    requests.forEach((r) => r.flush({}));
    await Promise.all([first, second]);
  });
});
