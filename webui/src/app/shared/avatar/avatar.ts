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

/** The dark theme's counterpart of each pair: same hue, a deep background under a pale text. */
export const AVATAR_PALETTE_DARK: ReadonlyArray<readonly [string, string]> = [
  ['#4a2a14', '#fdd4b0'],
  ['#1f2f52', '#c9dafb'],
  ['#283a16', '#d2e8b4'],
  ['#4a1d2c', '#f8c8d6'],
  ['#33245a', '#ddd0fa'],
  ['#143e43', '#bce7ec'],
  ['#44360c', '#f6e2a0'],
  ['#2a3538', '#d3e0e3'],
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

/** The same name always gets the same place: a 32-bit string hash over its UTF-16 code units. */
function paletteIndex(name: string): number {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) | 0;
  return Math.abs(hash) % AVATAR_PALETTE.length;
}

/** The name's pair in the light palette. */
export function avatarColours(name: string): readonly [string, string] {
  return AVATAR_PALETTE[paletteIndex(name)];
}

/** The name's pair in the dark palette: the same place as in the light one. */
export function avatarColoursDark(name: string): readonly [string, string] {
  return AVATAR_PALETTE_DARK[paletteIndex(name)];
}

@Component({
  selector: 'vn-avatar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<span
    class="avatar"
    [class.avatar--lg]="size() === 'lg'"
    [class.avatar--xl]="size() === 'xl'"
    [style.--avatar-bg]="colours()[0]"
    [style.--avatar-fg]="colours()[1]"
    [style.--avatar-bg-dark]="coloursDark()[0]"
    [style.--avatar-fg-dark]="coloursDark()[1]"
    [attr.title]="name()"
    >{{ initials() }}</span
  >`,
})
export class VnAvatar {
  readonly name = input<string>('');
  readonly size = input<AvatarSize>('md');

  protected readonly initials = computed(() => avatarInitials(this.name()));
  // Both pairs as custom properties: the style sheet picks by theme, however the theme was set.
  protected readonly colours = computed(() => avatarColours(this.name()));
  protected readonly coloursDark = computed(() => avatarColoursDark(this.name()));
}
