import { TestBed } from '@angular/core/testing';

import {
  AVATAR_PALETTE,
  AVATAR_PALETTE_DARK,
  VnAvatar,
  avatarColours,
  avatarColoursDark,
  avatarInitials,
} from './avatar';

describe('vn-avatar', () => {
  it.each([
    ['Rojo Verde Azul', 'RV'],
    ['ana', 'A'],
    ['  ana   pérez  ', 'AP'],
    ['élan vital', 'ÉV'],
    ['  ', '?'],
    ['', '?'],
    ['\t\n', '?'],
    ['😀 smile', '😀S'],
  ])('initials of %j are %s', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  it('hashes the name over its UTF-16 code units into the palette', () => {
    // h = 65 for "A"; "Ab" = 65*31 + 98 = 2113; 2113 % 8 = 1.
    expect(avatarColours('A')).toEqual(AVATAR_PALETTE[65 % 8]);
    expect(avatarColours('Ab')).toEqual(AVATAR_PALETTE[2113 % 8]);
    expect(avatarColours('')).toEqual(AVATAR_PALETTE[0]);
    // Long names wrap to a signed 32-bit value; the pick stays inside the palette and stable.
    const long = 'Organización de pruebas con un nombre muy largo';
    expect(AVATAR_PALETTE).toContain(avatarColours(long));
    expect(avatarColours(long)).toBe(avatarColours(long));
  });

  it('wraps like a 32-bit signed hash', () => {
    // "polygenelubricants" hashes to Integer.MIN_VALUE in the classic 31-multiplier string hash.
    expect(avatarColours('polygenelubricants')).toEqual(AVATAR_PALETTE[0]);
    // "zzzzzzzz" overflows to a negative hash: the pick uses its absolute value.
    let h = 0;
    for (const c of 'zzzzzzzz') h = (Math.imul(h, 31) + c.charCodeAt(0)) | 0;
    expect(h).toBeLessThan(0);
    expect(avatarColours('zzzzzzzz')).toEqual(AVATAR_PALETTE[Math.abs(h) % 8]);
  });

  it.each([
    ['sm', 'avatar'],
    ['md', 'avatar'],
    ['lg', 'avatar avatar--lg'],
    ['xl', 'avatar avatar--xl'],
  ])(
    'size %s renders class %s with the name as tooltip and the same colours each time',
    (size, classes) => {
      const fixture = TestBed.createComponent(VnAvatar);
      fixture.componentRef.setInput('name', 'Rojo Verde Azul');
      fixture.componentRef.setInput('size', size);
      fixture.detectChanges();
      const span: HTMLElement = fixture.nativeElement.querySelector('span');
      expect(span.className).toBe(classes);
      expect(span.textContent).toBe('RV');
      expect(span.title).toBe('Rojo Verde Azul');
      const [background, text] = avatarColours('Rojo Verde Azul');
      const [darkBackground, darkText] = avatarColoursDark('Rojo Verde Azul');
      expect(colourProperties(span)).toEqual([background, text, darkBackground, darkText]);
      expect(AVATAR_PALETTE_DARK.indexOf(avatarColoursDark('Rojo Verde Azul'))).toBe(
        AVATAR_PALETTE.indexOf(avatarColours('Rojo Verde Azul')),
      );
    },
  );

  it('an empty name shows "?" on the first colour pair', () => {
    const fixture = TestBed.createComponent(VnAvatar);
    fixture.detectChanges();
    const span: HTMLElement = fixture.nativeElement.querySelector('span');
    expect(span.textContent).toBe('?');
    expect(colourProperties(span)).toEqual([...AVATAR_PALETTE[0], ...AVATAR_PALETTE_DARK[0]]);
  });

  it.each([
    ['light', AVATAR_PALETTE],
    ['dark', AVATAR_PALETTE_DARK],
  ])('every %s pair keeps its initials at 4.5:1 or more', (_theme, palette) => {
    expect(palette.length).toBe(8);
    const weak = palette.filter(([background, text]) => contrast(background, text) < 4.5);
    expect(weak).toEqual([]);
  });
});

function colourProperties(span: HTMLElement): string[] {
  return ['--avatar-bg', '--avatar-fg', '--avatar-bg-dark', '--avatar-fg-dark'].map((name) =>
    span.style.getPropertyValue(name),
  );
}

/** The WCAG contrast ratio of two "#rrggbb" colours. */
function contrast(a: string, b: string): number {
  const luminance = (hex: string) => {
    const n = parseInt(hex.slice(1), 16);
    const [r, g, bl] = [n >> 16, (n >> 8) & 255, n & 255].map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
