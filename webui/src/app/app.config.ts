import {
  ApplicationConfig,
  provideAppInitializer,
  provideBrowserGlobalErrorListeners,
} from '@angular/core';
import { provideHttpClient, withFetch, withInterceptors } from '@angular/common/http';
import { provideRouter } from '@angular/router';

import { routes } from './app.routes';
import { authInterceptor } from './core/http/auth.interceptor';
import { errorInterceptor } from './core/http/error.interceptor';
import { loadingInterceptor } from './core/http/loading.interceptor';
import { timeoutInterceptor } from './core/http/timeout.interceptor';
import { startInterface } from './core/startup';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideRouter(routes),
    // A request passes them in this order; its outcome in the reverse order.
    provideHttpClient(
      withFetch(),
      withInterceptors([loadingInterceptor, errorInterceptor, timeoutInterceptor, authInterceptor]),
    ),
    provideAppInitializer(startInterface),
  ],
};
