import { AuditEntry } from '../../core/api-types';

/** The loaded entries a group prefix and a search text keep, in load order. */
export function visibleEntries(
  entries: readonly AuditEntry[],
  prefix: string,
  search: string,
): AuditEntry[] {
  const needle = search.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      (entry.event ?? '').startsWith(prefix) &&
      (needle === '' ||
        [entry.actor, entry.event, entry.org].some((field) =>
          (field ?? '').toLowerCase().includes(needle),
        )),
  );
}

/** The payload as indented JSON when it has at least one key, else "—". */
export function payloadText(payload: unknown): string {
  if (payload === null || typeof payload !== 'object') return '—';
  if (Object.keys(payload).length === 0) return '—';
  return JSON.stringify(payload, null, 2);
}
