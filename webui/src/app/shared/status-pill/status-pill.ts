import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

import { BadgeKind, VnBadge } from '../badge/badge';

const STATUSES: Readonly<Record<string, { kind: BadgeKind; label: string }>> = {
  active: { kind: 'success', label: 'Activa' },
  archived: { kind: 'neutral', label: 'Archivada' },
  pending: { kind: 'warning', label: 'Pendiente' },
  approved: { kind: 'success', label: 'Aprobada' },
  merged: { kind: 'success', label: 'Aprobada' },
  rejected: { kind: 'danger', label: 'Rechazada' },
  ok: { kind: 'success', label: 'ok' },
  denied: { kind: 'danger', label: 'denied' },
  error: { kind: 'danger', label: 'error' },
};

/** The badge and label for a status text; unknown statuses show as they are. */
export function statusLook(status: string): { kind: BadgeKind; label: string } {
  const key = (status ?? '').toLowerCase();
  if (Object.hasOwn(STATUSES, key)) return STATUSES[key];
  return { kind: 'neutral', label: status || '—' };
}

@Component({
  selector: 'vn-status-pill',
  imports: [VnBadge],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<vn-badge [kind]="look().kind" [dot]="true">{{ look().label }}</vn-badge>`,
})
export class VnStatusPill {
  readonly status = input<string>('');
  protected readonly look = computed(() => statusLook(this.status()));
}
