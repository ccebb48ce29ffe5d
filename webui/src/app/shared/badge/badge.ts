import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

export type BadgeKind = 'neutral' | 'success' | 'warning' | 'danger' | 'info' | 'accent';

@Component({
  selector: 'vn-badge',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<span [class]="classes()"><ng-content /></span>`,
})
export class VnBadge {
  readonly kind = input<BadgeKind>('neutral');
  readonly dot = input<boolean>(false);

  protected readonly classes = computed(() => {
    const classes = ['badge'];
    if (this.kind() !== 'neutral') classes.push(`badge--${this.kind()}`);
    if (this.dot()) classes.push('badge--dot');
    return classes.join(' ');
  });
}
