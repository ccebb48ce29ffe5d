/**
 * Timestamps of the platform shown in local time. Missing or unreadable
 * timestamps show as "—" rather than "NaN".
 */

const MONTHS = [
  'ene',
  'feb',
  'mar',
  'abr',
  'may',
  'jun',
  'jul',
  'ago',
  'sept',
  'oct',
  'nov',
  'dic',
];

export type StampPattern = 'dd/MM HH:mm' | 'dd/MM/yyyy' | 'HH:mm' | 'HH:mm:ss' | 'dd MMM';

export function formatStamp(ts: string | null | undefined, pattern: StampPattern): string {
  if (!ts) return '—';
  const date = new Date(ts);
  if (Number.isNaN(date.getTime())) return '—';
  const two = (n: number) => String(n).padStart(2, '0');
  const dd = two(date.getDate());
  const MM = two(date.getMonth() + 1);
  const HH = two(date.getHours());
  const mm = two(date.getMinutes());
  switch (pattern) {
    case 'dd/MM HH:mm':
      return `${dd}/${MM} ${HH}:${mm}`;
    case 'dd/MM/yyyy':
      return `${dd}/${MM}/${date.getFullYear()}`;
    case 'HH:mm':
      return `${HH}:${mm}`;
    case 'HH:mm:ss':
      return `${HH}:${mm}:${two(date.getSeconds())}`;
    case 'dd MMM':
      return `${dd} ${MONTHS[date.getMonth()]}`;
  }
}
