import {
  HttpErrorResponse,
  HttpEvent,
  HttpEventType,
  HttpInterceptorFn,
} from '@angular/common/http';
import { Observable } from 'rxjs';

/** Longest wait for a platform answer before the request counts as failed. */
export const REQUEST_TIMEOUT_MS = 15_000;

/**
 * Ends a request that gets no answer in time as an ordinary connection
 * failure (status 0), so a platform that accepts and never answers cannot
 * hold a page, or the start, for ever. The "sent" event does not count as an
 * answer.
 */
export const timeoutInterceptor: HttpInterceptorFn = (request, next) =>
  new Observable<HttpEvent<unknown>>((subscriber) => {
    const timer = setTimeout(
      () =>
        subscriber.error(
          new HttpErrorResponse({
            status: 0,
            statusText: 'Timeout',
            url: request.urlWithParams,
            error: new Error(`Sin respuesta en ${REQUEST_TIMEOUT_MS / 1000} s`),
          }),
        ),
      REQUEST_TIMEOUT_MS,
    );
    const inner = next(request).subscribe({
      next: (event) => {
        if (event.type !== HttpEventType.Sent) clearTimeout(timer);
        subscriber.next(event);
      },
      error: (error: unknown) => subscriber.error(error),
      complete: () => subscriber.complete(),
    });
    return () => {
      clearTimeout(timer);
      inner.unsubscribe();
    };
  });
