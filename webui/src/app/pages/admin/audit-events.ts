/** How an audit event looks wherever it is listed: the icon by its prefix, the tone by its outcome. */

export type EventTone = 'danger' | 'success' | 'accent' | 'warning' | 'info';

const ICONS: ReadonlyArray<readonly [string, string]> = [
  ['TOKEN_', 'key'],
  ['ORG_', 'layers'],
  ['USER_', 'user'],
  ['PROPOSAL_', 'inbox'],
  ['SUPERADMIN_', 'shield'],
  ['MEMBERSHIP_', 'users'],
];

export function eventIcon(event: string): string {
  const name = event ?? '';
  return ICONS.find(([prefix]) => name.startsWith(prefix))?.[1] ?? 'activity';
}

export function eventTone(event: string): EventTone {
  const name = event ?? '';
  const endsWith = (...suffixes: string[]) => suffixes.some((suffix) => name.endsWith(suffix));
  if (endsWith('_DELETED', '_ARCHIVED', '_REVOKED', '_REJECTED')) return 'danger';
  if (name === 'SUPERADMIN_RECOVERY_DENIED') return 'danger';
  if (endsWith('_CREATED', '_ADDED', '_APPROVED', '_RESTORED')) return 'success';
  if (endsWith('_ISSUED')) return 'accent';
  if (name === 'SUPERADMIN_RECOVERY') return 'warning';
  return 'info';
}

/** The audit log's group chips; "Todas" keeps every event. */
export interface AuditGroup {
  id: string;
  label: string;
  prefix: string;
}

export const AUDIT_GROUPS: readonly AuditGroup[] = [
  { id: 'all', label: 'Todas', prefix: '' },
  { id: 'tokens', label: 'Tokens', prefix: 'TOKEN_' },
  { id: 'orgs', label: 'Orgs', prefix: 'ORG_' },
  { id: 'users', label: 'Usuarios', prefix: 'USER_' },
  { id: 'memberships', label: 'Memberships', prefix: 'MEMBERSHIP_' },
  { id: 'proposals', label: 'Propuestas', prefix: 'PROPOSAL_' },
  { id: 'recovery', label: 'Recovery', prefix: 'SUPERADMIN_' },
];

/** An actor as the dashboard names it: an e-mail address loses its domain. */
export function shortActor(actor: string | null | undefined): string {
  if (!actor) return '—';
  if (actor === 'system' || actor === 'anonymous') return actor;
  const at = actor.indexOf('@');
  return at >= 0 ? actor.slice(0, at) : actor;
}
