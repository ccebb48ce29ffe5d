/** The members of the skills platform's answers that the pages read. */

export interface MyOrgsAnswer {
  orgs: Array<{ slug: string; lastVersion?: string | null }>;
}

export interface MyToken {
  id: string;
  orgSlug: string;
  scope: string;
  createdAt: string;
  lastUsedAt?: string | null;
  expiresAt?: string | null;
  currentSession?: boolean;
}

export interface AuditEvent {
  ts: string;
  event: string;
  actor: string;
  org?: string | null;
}

export interface AdminStats {
  generatedAt: string;
  orgs: { active: number; archived: number };
  users: { total: number; createdLast30d: number };
  tokens: { active: number; revoked: number };
  proposals: { open: number; merged: number; rejected: number };
  audit: { lastEvents: AuditEvent[] };
}

export interface AuditEntry extends AuditEvent {
  payload?: unknown;
}

export interface AuditPage {
  entries: AuditEntry[];
  nextCursor?: string | null;
}

/** Query pairs of the audit log; none and empty values are left out. */
export type AuditQuery = Record<string, string | number | boolean | null | undefined>;

export interface AdminUser {
  id: string;
  email: string;
  fullName: string;
  createdAt: string;
}

export interface AdminOrg {
  slug: string;
  name: string;
  status: string;
  memberCount: number;
  openProposals: number;
  lastVersion?: string | null;
}

export interface ListOrgsOptions {
  includeArchived?: boolean;
  q?: string | null;
  sort?: string | null;
}

export interface OrgMember {
  userId: string;
  email?: string | null;
  role: string;
}

export interface OrgToken {
  id: string;
  userId: string;
  scope: string;
  createdAt: string;
  lastUsedAt?: string | null;
  revokedAt?: string | null;
}

export interface IssuedToken {
  token: string;
}

export interface TreeEntry {
  path: string;
  type: 'tree' | 'blob';
  size?: number;
}

export interface TreeAnswer {
  entries: TreeEntry[];
}

export interface OrgTree {
  ref?: string;
  sha?: string;
  paths: Array<{ path: string }>;
}

export interface BlobAnswer {
  encoding: string;
  contentBase64: string;
}

export interface Proposal {
  id: string;
  status: string;
  message: string;
  authorUserId: string;
  createdAt: string;
}

export interface ProposalOperation {
  action: 'ADD' | 'MODIFY';
  path: string;
  content: string;
}

export interface SubmittedProposal {
  proposalId: string;
}
