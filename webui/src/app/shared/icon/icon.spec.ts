import { TestBed } from '@angular/core/testing';

import { VnIcon } from './icon';
import { ICON_NAMES } from './icon-names';

function render(name: string, size?: number) {
  const fixture = TestBed.createComponent(VnIcon);
  fixture.componentRef.setInput('name', name);
  if (size !== undefined) fixture.componentRef.setInput('size', size);
  fixture.detectChanges();
  return fixture.nativeElement.querySelector('svg') as SVGSVGElement;
}

describe('vn-icon', () => {
  it('draws every name of the set as strokes on a 24-unit grid, hidden from assistive technology', () => {
    const drawings = new Set<string>();
    for (const name of ICON_NAMES) {
      const svg = render(name);
      expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.getAttribute('fill')).toBe('none');
      expect(svg.getAttribute('stroke')).toBe('currentColor');
      expect(svg.getAttribute('stroke-width')).toBe('1.6');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.children.length, name).toBeGreaterThan(0);
      for (const child of Array.from(svg.children))
        expect(child.namespaceURI).toBe('http://www.w3.org/2000/svg');
      drawings.add(svg.innerHTML);
    }
    expect(ICON_NAMES.length).toBe(51);
    expect(drawings.size).toBe(51);
  });

  it('a name outside the set leaves an empty box of its size', () => {
    const svg = render('nope', 20);
    expect(svg.children.length).toBe(0);
    expect(svg.getAttribute('width')).toBe('20');
    expect(svg.getAttribute('height')).toBe('20');
  });

  it('is 16 px unless told otherwise', () => {
    expect(render('home').getAttribute('width')).toBe('16');
  });
});
