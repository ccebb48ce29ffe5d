import { HttpInterceptorFn } from '@angular/common/http';
import { inject } from '@angular/core';

import { BackendUrlService } from '../backend-url.service';
import { OrgStore } from '../org-store';

/**
 * Puts the REST origin in front of /api/ and /downloads/ addresses and adds
 * the active organisation's bearer token, read as the request leaves. The
 * token goes only to the REST origin: a request to any other origin is sent
 * without it.
 */
export const authInterceptor: HttpInterceptorFn = (request, next) => {
  const origin = inject(BackendUrlService).url();
  const token = inject(OrgStore).activeToken();
  let url = request.url;
  if (url.startsWith('/api/') || url.startsWith('/downloads/')) url = origin + url;
  const sendToken = !!token && sameOrigin(url, origin);
  if (url === request.url && !sendToken) return next(request);
  return next(
    request.clone({
      url,
      setHeaders: sendToken ? { Authorization: `Bearer ${token}` } : {},
    }),
  );
};

function sameOrigin(url: string, restOrigin: string): boolean {
  try {
    return new URL(url).origin === new URL(restOrigin).origin;
  } catch {
    return false;
  }
}
