import { formatDate } from '@angular/common';

const PRIORITY_MARKERS: Readonly<Record<string, string>> = {
  Highest: '⬆',
  High: '↑',
  Medium: '→',
  Low: '↓',
  Lowest: '⬇',
};

/** The arrow of a priority, looked up by its exact name. */
export function priorityMarker(priority: string): string {
  return Object.hasOwn(PRIORITY_MARKERS, priority) ? PRIORITY_MARKERS[priority] : '•';
}

/**
 * The class that colours a priority's text. It is built from the name in
 * lower case, so "HIGH" is coloured like "High" although its marker is "•".
 * Blanks would split the class, so they become hyphens.
 */
export function priorityClass(priority: string): string {
  return 'priority-' + (priority ?? '').toLowerCase().replace(/\s+/g, '-');
}

export type StatusTone = 'todo' | 'progress' | 'done';

export function statusTone(category: string | null | undefined): StatusTone {
  const key = (category ?? '').toLowerCase();
  if (key === 'indeterminate') return 'progress';
  if (key === 'done') return 'done';
  return 'todo';
}

/**
 * A Jira time text in local time with a numeric pattern; an empty text gives
 * nothing and a text that is not a date is shown as it came.
 */
export function jiraDate(
  text: string | null | undefined,
  pattern: 'dd/MM/yyyy' | 'dd/MM/yyyy HH:mm',
): string {
  if (!text) return '';
  // Jira writes ISO 8601; the browser's lenient parser would make a date of almost anything.
  if (!/^\d{4}-\d{2}-\d{2}/.test(text)) return text;
  try {
    return formatDate(text, pattern, 'en-US');
  } catch {
    return text;
  }
}

/** The native side's "epoch:<seconds>" stamp as a local date and time; any other text as it came. */
export function epochDate(text: string | null | undefined): string {
  const match = /^epoch:(\d+)$/.exec(text ?? '');
  if (!match) return text ?? '';
  return formatDate(Number(match[1]) * 1000, 'dd/MM/yyyy HH:mm', 'en-US');
}
