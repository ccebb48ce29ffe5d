import { AdminOrg } from '../../core/api-types';

export type OrgStatusFilter = 'active' | 'archived' | 'all';
export type OrgSortKey = 'name' | 'memberCount' | 'openProposals';
export type SortDirection = 'asc' | 'desc';

/**
 * The organisations a list shows: by status, then by search text in the name
 * or slug, then sorted. Ties keep the answer's order in both directions.
 */
export function filterOrgs(
  orgs: readonly AdminOrg[],
  status: OrgStatusFilter,
  search: string,
  key: OrgSortKey,
  direction: SortDirection,
): AdminOrg[] {
  const needle = search.trim().toLowerCase();
  const kept = orgs.filter(
    (org) =>
      (status === 'all' || org.status === status) &&
      (needle === '' ||
        (org.name ?? '').toLowerCase().includes(needle) ||
        (org.slug ?? '').toLowerCase().includes(needle)),
  );
  const sign = direction === 'asc' ? 1 : -1;
  return kept.sort((a, b) => sign * compareValues(a[key], b[key]));
}

/** Two numbers by value; anything else by locale-aware comparison of the text forms. */
export function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a ?? '').localeCompare(String(b ?? ''), 'es');
}
