import { HttpErrorResponse } from '@angular/common/http';

/**
 * A failure in words for a message: the platform's `detail` text, else the
 * status, for a REST answer; the message of an error object; a native
 * command's error text as it came.
 */
export function failureText(error: unknown): string {
  if (error instanceof HttpErrorResponse) {
    const detail = (error.error as { detail?: unknown } | null)?.detail;
    if (typeof detail === 'string' && detail !== '') return detail;
    return error.status === 0 ? 'sin conexión' : `HTTP ${error.status}`;
  }
  if (error instanceof Error) return error.message;
  return String(error);
}
