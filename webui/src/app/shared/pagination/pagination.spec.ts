import { TestBed } from '@angular/core/testing';

import { VnPagination, pageWindow } from './pagination';

function render(page: number, pageSize: number, total: number) {
  const fixture = TestBed.createComponent(VnPagination);
  fixture.componentRef.setInput('page', page);
  fixture.componentRef.setInput('pageSize', pageSize);
  fixture.componentRef.setInput('total', total);
  fixture.detectChanges();
  const element: HTMLElement = fixture.nativeElement;
  const button = (label: string) =>
    element.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement;
  const [first, previous, next, last] = [
    'Primera página',
    'Página anterior',
    'Página siguiente',
    'Última página',
  ].map(button);
  const field = element.querySelector('input') as HTMLInputElement;
  const emitted: number[] = [];
  fixture.componentInstance.page.subscribe((value) => emitted.push(value));
  const squeeze = (selector: string) =>
    element.querySelector(selector)!.textContent!.replace(/\s+/g, ' ').trim();
  const shown = () => `${field.value} ${squeeze('.pagination__page')}`;
  return {
    fixture,
    element,
    first,
    previous,
    next,
    last,
    field,
    emitted,
    shown,
    text: `${squeeze('.pagination__summary')} | ${shown()}`,
  };
}

describe('vn-pagination', () => {
  it.each([
    [1, 20, 0, { pages: 1, from: 0, to: 0 }],
    [1, 20, 45, { pages: 3, from: 1, to: 20 }],
    [3, 20, 45, { pages: 3, from: 41, to: 45 }],
    [2, 20, 40, { pages: 2, from: 21, to: 40 }],
    [1, 20, 1, { pages: 1, from: 1, to: 1 }],
  ])('page %s of size %s over %s rows', (page, size, total, expected) => {
    expect(pageWindow(page, size, total)).toEqual(expected);
  });

  it('with no rows shows 0–0 of 0, page 1 / 1, both arrows disabled', () => {
    const view = render(1, 20, 0);
    expect(view.text).toBe('Mostrando 0–0 de 0 | 1 / 1');
    expect(view.previous.disabled).toBe(true);
    expect(view.next.disabled).toBe(true);
    expect(Array.from(view.element.querySelectorAll('b')).map((b) => b.textContent)).toEqual([
      '0–0',
      '0',
    ]);
  });

  it('on the last of three pages shows 41–45 of 45, 3 / 3, and only goes back', () => {
    const view = render(3, 20, 45);
    expect(view.text).toBe('Mostrando 41–45 de 45 | 3 / 3');
    expect(view.next.disabled).toBe(true);
    view.next.click();
    view.previous.click();
    expect(view.emitted).toEqual([2]);
  });

  it('in the middle moves both ways and shows the page it moved to', () => {
    const view = render(2, 10, 45);
    view.previous.click();
    view.fixture.detectChanges();
    expect(view.shown()).toBe('1 / 5');
    view.next.click();
    view.next.click();
    expect(view.emitted).toEqual([1, 2, 3]);
  });

  it('jumps to the first and the last page, and to a typed page kept within the pages', () => {
    const view = render(2, 12, 1000);
    expect(view.text).toBe('Mostrando 13–24 de 1000 | 2 / 84');
    view.last.click();
    view.fixture.detectChanges();
    expect(view.last.disabled).toBe(true);
    view.first.click();
    view.fixture.detectChanges();
    expect(view.first.disabled).toBe(true);
    for (const typed of ['40', '500', '0', '']) {
      view.field.value = typed;
      view.field.dispatchEvent(new Event('change'));
      view.fixture.detectChanges();
    }
    // 500 goes to the last page, 0 to the first; an empty field changes nothing.
    expect(view.emitted).toEqual([84, 1, 40, 84, 1]);
    expect(view.shown()).toBe('1 / 84');
  });
});
