import { Injectable, signal } from '@angular/core';

export type ToastKind = 'info' | 'success' | 'danger';

export interface Toast {
  id: string;
  kind: ToastKind;
  message: string;
}

export const TOAST_MS = 3500;

/** Transient messages, in the order they were pushed; each leaves on its own timer. */
@Injectable({ providedIn: 'root' })
export class ToastService {
  private readonly shown = signal<Toast[]>([]);
  readonly list = this.shown.asReadonly();

  push(kind: ToastKind, message: string, ms = TOAST_MS): void {
    const id = Math.random().toString(36).slice(2);
    this.shown.update((list) => [...list, { id, kind, message }]);
    setTimeout(() => this.dismiss(id), ms);
  }

  info(message: string): void {
    this.push('info', message);
  }

  success(message: string): void {
    this.push('success', message);
  }

  danger(message: string): void {
    this.push('danger', message);
  }

  dismiss(id: string): void {
    this.shown.update((list) => list.filter((toast) => toast.id !== id));
  }
}
