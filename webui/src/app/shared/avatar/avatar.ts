import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';

export type AvatarSize = 'sm' | 'md' | 'lg' | 'xl';

/** Background and text colour pairs, picked by a hash of the name. */
export const AVATAR_PALETTE: ReadonlyArray<readonly [string, string]> = [
  ['#fde2c8', '#7a3b0d'],
  ['#dfe9fb', '#1a3b80'],
  ['#e6f0d8', '#3b5f12'],
  ['#fadce4', '#7a1d39'],
  ['#e8e0f9', '#3b1b7a'],
  ['#d8eff1', '#0e4f57'],
  ['#fbf0c6', '#6b4a07'],
  ['#e0e8ea', '#2c3d40'],
];

/** Up to two initials from the first two words, upper-cased; "?" when there are none. */
export function avatarInitials(name: string): string {
  const words = (name || '?').split(/\s+/).filter((word) => word !== '');
  const initials = words
    .slice(0, 2)
    .map((word) => [...word][0])
    .join('')
    .toUpperCase();
  return initials || '?';
}

/** The same name always gets the same pair: a 32-bit string hash over its UTF-16 code units. */
export function avatarColours(name: string): readonly [string, string] {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) | 0;
  return AVATAR_PALETTE[Math.abs(hash) % AVATAR_PALETTE.length];
}

@Component({
  selector: 'vn-avatar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<span
    class="avatar"
    [class.avatar--lg]="size() === 'lg'"
    [class.avatar--xl]="size() === 'xl'"
    [style.background]="colours()[0]"
    [style.color]="colours()[1]"
    [attr.title]="name()"
    >{{ initials() }}</span
  >`,
})
export class VnAvatar {
  readonly name = input<string>('');
  readonly size = input<AvatarSize>('md');

  protected readonly initials = computed(() => avatarInitials(this.name()));
  protected readonly colours = computed(() => avatarColours(this.name()));
}
