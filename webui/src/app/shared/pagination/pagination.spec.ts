import { TestBed } from '@angular/core/testing';

import { VnPagination, pageWindow } from './pagination';

function render(page: number, pageSize: number, total: number) {
  const fixture = TestBed.createComponent(VnPagination);
  fixture.componentRef.setInput('page', page);
  fixture.componentRef.setInput('pageSize', pageSize);
  fixture.componentRef.setInput('total', total);
  fixture.detectChanges();
  const element: HTMLElement = fixture.nativeElement;
  const [previous, next] = Array.from(element.querySelectorAll('button'));
  const emitted: number[] = [];
  fixture.componentInstance.page.subscribe((value) => emitted.push(value));
  const squeeze = (selector: string) =>
    element.querySelector(selector)!.textContent!.replace(/\s+/g, ' ').trim();
  return {
    fixture,
    element,
    previous,
    next,
    emitted,
    text: `${squeeze('.pagination__summary')} | ${squeeze('.pagination__page')}`,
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
    expect(view.element.querySelector('.pagination__page')!.textContent).toBe('1 / 5');
    view.next.click();
    view.next.click();
    expect(view.emitted).toEqual([1, 2, 3]);
  });
});
