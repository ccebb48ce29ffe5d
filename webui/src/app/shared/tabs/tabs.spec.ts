import { TestBed } from '@angular/core/testing';

import { TabItem, VnTabs } from './tabs';

describe('vn-tabs', () => {
  function render(tabs: TabItem[], value: string) {
    const fixture = TestBed.createComponent(VnTabs);
    fixture.componentRef.setInput('tabs', tabs);
    fixture.componentRef.setInput('value', value);
    fixture.detectChanges();
    const emitted: string[] = [];
    fixture.componentInstance.valueChange.subscribe((id) => emitted.push(id));
    const items = Array.from(
      fixture.nativeElement.querySelectorAll('[role="tab"]'),
    ) as HTMLElement[];
    return { fixture, items, emitted };
  }

  const tabs: TabItem[] = [
    { id: 'members', label: 'Miembros', count: 0 },
    { id: 'tokens', label: 'Tokens', icon: 'key', count: 3 },
    { id: 'repo', label: 'Repositorio' },
  ];

  it('shows a count of 0, a count of 3, and none when absent', () => {
    const { items } = render(tabs, 'tokens');
    expect(items.map((item) => item.querySelector('.tab__count')?.textContent ?? null)).toEqual([
      '0',
      '3',
      null,
    ]);
    expect(items[1].querySelector('vn-icon')).not.toBeNull();
    expect(items[0].querySelector('vn-icon')).toBeNull();
  });

  it('marks the tab whose id is the value, and moves only when the page passes a new value', () => {
    const { fixture, items, emitted } = render(tabs, 'tokens');
    expect(items.map((item) => item.classList.contains('tab--active'))).toEqual([
      false,
      true,
      false,
    ]);
    items[2].click();
    items[1].click();
    fixture.detectChanges();
    expect(emitted).toEqual(['repo', 'tokens']);
    expect(items[1].classList.contains('tab--active')).toBe(true);

    fixture.componentRef.setInput('value', 'repo');
    fixture.detectChanges();
    expect(items.map((item) => item.classList.contains('tab--active'))).toEqual([
      false,
      false,
      true,
    ]);
  });
});
