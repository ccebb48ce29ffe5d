import { HttpErrorResponse } from '@angular/common/http';

/**
 * A failure in words for a message: the platform's `detail` text, else the
 * status, for a REST answer; a native command's error text as it came; the
 * message of an error object (the bridge's own refusals are errors).
 */
export function failureText(error: unknown): string {
  if (error instanceof HttpErrorResponse) {
    const detail = (error.error as { detail?: unknown } | null)?.detail;
    if (typeof detail === 'string' && detail !== '') return detail;
    return error.status === 0 ? 'sin conexión' : `HTTP ${error.status}`;
  }
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  return String(error);
}
