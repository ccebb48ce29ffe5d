import { HttpClient, HttpParams } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable } from 'rxjs';

import {
  AdminOrg,
  AdminStats,
  AdminUser,
  AuditPage,
  AuditQuery,
  BlobAnswer,
  IssuedToken,
  ListOrgsOptions,
  MyOrgsAnswer,
  MyToken,
  OrgMember,
  OrgToken,
  OrgTree,
  Proposal,
  ProposalOperation,
  SubmittedProposal,
  TreeAnswer,
} from './api-types';
import { Identity } from './identity';

/**
 * The skills platform's REST interface, one method per call. Addresses are
 * relative; the HTTP interceptors add the REST origin, the bearer token, the
 * loading count and the status messages. Every value placed in a path is
 * URI-encoded, so a slug or id cannot reach another resource.
 */
@Injectable({ providedIn: 'root' })
export class ApiService {
  private readonly http = inject(HttpClient);

  me(): Observable<Identity> {
    return this.http.get<Identity>('/api/v1/me');
  }

  updateMe(fullName: string): Observable<Identity> {
    return this.http.patch<Identity>('/api/v1/me', { fullName });
  }

  getMyOrgs(): Observable<MyOrgsAnswer> {
    return this.http.get<MyOrgsAnswer>('/api/v1/orgs');
  }

  myTokens(): Observable<MyToken[]> {
    return this.http.get<MyToken[]>('/api/v1/me/tokens');
  }

  revokeMyToken(id: string): Observable<unknown> {
    return this.http.delete(`/api/v1/me/tokens/${seg(id)}`);
  }

  stats(): Observable<AdminStats> {
    return this.http.get<AdminStats>('/api/v1/admin/stats');
  }

  queryAudit(params: AuditQuery): Observable<AuditPage> {
    return this.http.get<AuditPage>('/api/v1/admin/audit', { params: queryOf(params) });
  }

  listUsers(options: { q?: string | null; sort?: string | null } = {}): Observable<AdminUser[]> {
    return this.http.get<AdminUser[]>('/api/v1/admin/users', {
      params: queryOf({ q: options.q, sort: options.sort }),
    });
  }

  createUser(email: string, fullName: string): Observable<AdminUser> {
    return this.http.post<AdminUser>('/api/v1/admin/users', { email, fullName });
  }

  updateUser(id: string, fullName: string): Observable<AdminUser> {
    return this.http.patch<AdminUser>(`/api/v1/admin/users/${seg(id)}`, { fullName });
  }

  deleteUser(id: string): Observable<unknown> {
    return this.http.delete(`/api/v1/admin/users/${seg(id)}`);
  }

  listOrgs(arg: boolean | ListOrgsOptions = false): Observable<AdminOrg[]> {
    const options = typeof arg === 'boolean' ? { includeArchived: arg } : arg;
    const params = queryOf({
      includeArchived: options.includeArchived === true ? 'true' : null,
      q: options.q,
      sort: options.sort,
    });
    return this.http.get<AdminOrg[]>('/api/v1/admin/orgs', { params });
  }

  createOrg(slug: string, name: string): Observable<AdminOrg> {
    return this.http.post<AdminOrg>('/api/v1/admin/orgs', { slug, name });
  }

  updateOrg(slug: string, name: string): Observable<AdminOrg> {
    return this.http.patch<AdminOrg>(`/api/v1/admin/orgs/${seg(slug)}`, { name });
  }

  archiveOrg(slug: string): Observable<unknown> {
    return this.http.delete(`/api/v1/admin/orgs/${seg(slug)}`);
  }

  restoreOrg(slug: string): Observable<unknown> {
    return this.http.patch(`/api/v1/admin/orgs/${seg(slug)}`, { status: 'active' });
  }

  listMembers(slug: string): Observable<OrgMember[]> {
    return this.http.get<OrgMember[]>(`/api/v1/admin/orgs/${seg(slug)}/members`);
  }

  addMember(slug: string, userId: string, role: string): Observable<unknown> {
    return this.http.post(`/api/v1/admin/orgs/${seg(slug)}/members`, { userId, role });
  }

  changeMemberRole(slug: string, userId: string, role: string): Observable<unknown> {
    return this.http.patch(`/api/v1/admin/orgs/${seg(slug)}/members/${seg(userId)}`, { role });
  }

  transferOwnership(
    slug: string,
    fromUserId: string,
    toUserId: string,
    keepFromAsContributor: boolean,
  ): Observable<unknown> {
    return this.http.post(`/api/v1/admin/orgs/${seg(slug)}/transfer-ownership`, {
      fromUserId,
      toUserId,
      keepFromAsContributor,
    });
  }

  removeMember(slug: string, userId: string): Observable<unknown> {
    return this.http.delete(`/api/v1/admin/orgs/${seg(slug)}/members/${seg(userId)}`);
  }

  listTokens(slug: string): Observable<OrgToken[]> {
    return this.http.get<OrgToken[]>(`/api/v1/orgs/${seg(slug)}/tokens`);
  }

  issueToken(
    slug: string,
    userId: string,
    scope: string,
    expiresAt?: string | null,
  ): Observable<IssuedToken> {
    return this.http.post<IssuedToken>(`/api/v1/orgs/${seg(slug)}/tokens`, {
      userId,
      scope,
      expiresAt: expiresAt ? expiresAt : null,
    });
  }

  revokeToken(slug: string, id: string): Observable<unknown> {
    return this.http.delete(`/api/v1/admin/orgs/${seg(slug)}/tokens/${seg(id)}`);
  }

  getTree(slug: string, ref = 'main'): Observable<TreeAnswer> {
    return this.http.get<TreeAnswer>(
      `/api/v1/orgs/${seg(slug)}/tree?ref=${encodeURIComponent(ref)}`,
    );
  }

  getOrgTree(slug: string, ref = 'main'): Observable<OrgTree> {
    return this.http.get<OrgTree>(`/api/v1/orgs/${seg(slug)}/tree?ref=${encodeURIComponent(ref)}`);
  }

  getBlob(slug: string, path: string, ref = 'main'): Observable<BlobAnswer> {
    const filePath = path.split('/').map(seg).join('/');
    return this.http.get<BlobAnswer>(
      `/api/v1/orgs/${seg(slug)}/blob/${filePath}?ref=${encodeURIComponent(ref)}`,
    );
  }

  getBlobAsText(slug: string, path: string, ref = 'main'): Observable<string> {
    const query = `ref=${encodeURIComponent(ref)}&path=${encodeURIComponent(path)}`;
    return this.http.get(`/api/v1/orgs/${seg(slug)}/blob?${query}`, { responseType: 'text' });
  }

  getArchive(slug: string, ref = 'main'): Observable<Blob> {
    return this.http.get(`/api/v1/orgs/${seg(slug)}/archive?ref=${encodeURIComponent(ref)}`, {
      responseType: 'blob',
    });
  }

  listProposals(slug: string): Observable<Proposal[]> {
    return this.http.get<Proposal[]>(`/api/v1/orgs/${seg(slug)}/proposals`);
  }

  getProposalDiff(slug: string, id: string): Observable<unknown> {
    return this.http.get(`/api/v1/orgs/${seg(slug)}/proposals/${seg(id)}/diff`);
  }

  approveProposal(slug: string, id: string, versionBump: string): Observable<unknown> {
    return this.http.post(`/api/v1/orgs/${seg(slug)}/proposals/${seg(id)}/approve`, {
      versionBump,
    });
  }

  rejectProposal(slug: string, id: string, reason: string): Observable<unknown> {
    return this.http.post(`/api/v1/orgs/${seg(slug)}/proposals/${seg(id)}/reject`, { reason });
  }

  addComment(slug: string, id: string, text: string): Observable<unknown> {
    return this.http.post(`/api/v1/orgs/${seg(slug)}/proposals/${seg(id)}/comments`, { text });
  }

  submitProposal(
    slug: string,
    title: string,
    operations: ProposalOperation[],
  ): Observable<SubmittedProposal> {
    return this.http.post<SubmittedProposal>(`/api/v1/orgs/${seg(slug)}/proposals`, {
      title,
      operations,
    });
  }

  applyStagingOp(
    slug: string,
    action: string,
    path: string,
    content?: string | null,
  ): Observable<unknown> {
    const form = new FormData();
    form.append('action', action);
    form.append('path', path);
    if (content !== undefined && content !== null) {
      const name = path.split('/').pop() ?? path;
      form.append('file', new Blob([content], { type: 'text/plain' }), name);
    }
    return this.http.post(`/api/v1/orgs/${seg(slug)}/staging/ops`, form);
  }
}

/** One path segment: reserved characters ("/", "?", "#", "%" …) cannot change the address. */
function seg(value: string): string {
  return encodeURIComponent(value);
}

function queryOf(values: Record<string, string | number | boolean | null | undefined>): HttpParams {
  let params = new HttpParams();
  for (const [key, value] of Object.entries(values)) {
    if (value === null || value === undefined || value === '') continue;
    params = params.set(key, String(value));
  }
  return params;
}
