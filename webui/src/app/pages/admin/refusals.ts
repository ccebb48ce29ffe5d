import { HttpErrorResponse } from '@angular/common/http';

/** The HTTP status of a failed request; 0 when it never got an answer. */
export function statusOf(error: unknown): number {
  return error instanceof HttpErrorResponse ? error.status : 0;
}

/** The platform's own explanation of a refusal: the answer's `detail` text, when it sent one. */
export function detailOf(error: unknown): string | null {
  const body = error instanceof HttpErrorResponse ? error.error : null;
  const detail = body && typeof body === 'object' ? (body as { detail?: unknown }).detail : null;
  return typeof detail === 'string' && detail.trim() !== '' ? detail : null;
}

/** The organisation slugs a refused user deletion names. */
export function orgsOf(error: unknown): string[] {
  const body = error instanceof HttpErrorResponse ? error.error : null;
  const orgs = body && typeof body === 'object' ? (body as { orgs?: unknown }).orgs : null;
  return Array.isArray(orgs) ? orgs.map(String) : [];
}
