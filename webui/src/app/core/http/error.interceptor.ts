import { HttpErrorResponse, HttpInterceptorFn } from '@angular/common/http';
import { inject } from '@angular/core';
import { Router } from '@angular/router';
import { catchError, throwError } from 'rxjs';

import { removeSession } from '../browser-storage';
import { NotifyService } from '../notify.service';

export const SESSION_TOKEN_STORAGE = 'vntr_token';

/**
 * One fixed message per failing status before the page adds its own; the error
 * goes on to the caller unchanged. Stored organisations and tokens are left
 * alone, also on 401.
 */
export const errorInterceptor: HttpInterceptorFn = (request, next) => {
  const notify = inject(NotifyService);
  const router = inject(Router);
  return next(request).pipe(
    catchError((error: unknown) => {
      if (error instanceof HttpErrorResponse) react(error, notify, router);
      return throwError(() => error);
    }),
  );
};

function react(error: HttpErrorResponse, notify: NotifyService, router: Router): void {
  switch (error.status) {
    case 0:
      notify.error('No se pudo conectar con el servidor. Comprueba tu red.');
      console.error('[HTTP] network/timeout error', error);
      break;
    case 401:
      removeSession(SESSION_TOKEN_STORAGE);
      // On the sign-in page a 401 is the typed token being wrong; the form says so.
      if (router.url.startsWith('/login')) break;
      notify.warning('Tu sesión ha caducado. Vuelve a iniciar sesión.');
      void router.navigateByUrl('/login');
      break;
    case 403:
      notify.warning('Sin permisos suficientes para esta operación.');
      break;
    case 410:
      notify.warning('El recurso fue archivado.');
      break;
  }
  if (error.status >= 500) {
    notify.error('Error de servidor, vuelve a intentarlo en unos segundos.');
    console.error('[HTTP] server error', error);
  }
}
