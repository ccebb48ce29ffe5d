/** What the native sync commands answer, as far as the organisations page reads it. */

export type {
  OrgSyncState,
  PreSyncAnalysis,
  PreSyncFile,
  PreSyncKind,
  SyncResult,
} from '../../core/orgs/records';

export interface ImpactLine {
  symbol: string;
  label: string | null;
  tone: 'warning' | 'neutral' | 'none';
}

/**
 * How the impact dialog shows one file; `firstSync` when the organisation has
 * no installed tag yet. A sync writes the archive's files and
 * deletes nothing, so a file the organisation no longer publishes is kept.
 */
export function impactOf(kind: string, firstSync = true): ImpactLine {
  switch (kind) {
    case 'modified':
      return { symbol: '~', label: 'cambio local se perderá', tone: 'warning' };
    case 'deleted':
      return { symbol: '-', label: 'ya no está en la org (se conserva)', tone: 'neutral' };
    case 'collision':
      // A file the sync never wrote; only on the organisation's first sync is that expected.
      return {
        symbol: '!',
        label: firstSync
          ? 'primera sync — sobreescritura'
          : 'archivo local no sincronizado — sobreescritura',
        tone: 'warning',
      };
    default:
      return { symbol: '+', label: null, tone: 'none' };
  }
}

/** The badge colour of a stored scope. */
export function scopeBadgeKind(scope: string): 'accent' | 'success' | 'neutral' | 'warning' {
  switch ((scope ?? '').toLowerCase()) {
    case 'superadmin':
    case 'admin':
      return 'accent';
    case 'write':
      return 'success';
    case 'read':
      return 'neutral';
    default:
      return 'warning';
  }
}
