import { Injectable, inject } from '@angular/core';

import { ToastService } from './toast.service';

/** The messages pages and the shell show; warnings and errors share the danger style. */
@Injectable({ providedIn: 'root' })
export class NotifyService {
  private readonly toasts = inject(ToastService);

  info(message: string): void {
    this.toasts.info(message);
  }

  warning(message: string): void {
    this.toasts.danger(message);
  }

  error(message: string): void {
    this.toasts.danger(message);
  }
}
