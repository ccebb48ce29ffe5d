import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

import { BadgeKind, VnBadge } from '../badge/badge';

const KINDS: Readonly<Record<string, BadgeKind>> = {
  SUPERADMIN: 'accent',
  OWNER: 'info',
  ADMIN: 'success',
  MAINTAINER: 'success',
  WRITE: 'warning',
};

export function scopeKind(scope: string): BadgeKind {
  return Object.hasOwn(KINDS, scope) ? KINDS[scope] : 'neutral';
}

/** A token scope or membership role as a coloured pill. */
@Component({
  selector: 'vn-scope-badge',
  imports: [VnBadge],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<vn-badge [kind]="kind()">{{ label() }}</vn-badge>`,
})
export class VnScopeBadge {
  readonly scope = input<string | null | undefined>('');
  protected readonly label = computed(() => (this.scope() ?? '').toUpperCase());
  protected readonly kind = computed(() => scopeKind(this.label()));
}
