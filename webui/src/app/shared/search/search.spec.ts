import { TestBed } from '@angular/core/testing';

import { VnEmpty } from '../empty/empty';
import { VnSearch } from './search';

describe('vn-search', () => {
  it('reports the whole text on every edit and shows a key hint only when given', () => {
    const fixture = TestBed.createComponent(VnSearch);
    fixture.componentRef.setInput('value', 'ac');
    fixture.detectChanges();
    const input = fixture.nativeElement.querySelector('input') as HTMLInputElement;
    expect(input.value).toBe('ac');
    expect(input.placeholder).toBe('Buscar…');
    expect(fixture.nativeElement.querySelector('.kbd')).toBeNull();

    const emitted: string[] = [];
    fixture.componentInstance.valueChange.subscribe((text) => emitted.push(text));
    input.value = 'acm';
    input.dispatchEvent(new Event('input'));
    input.value = 'acme';
    input.dispatchEvent(new Event('input'));
    expect(emitted).toEqual(['acm', 'acme']);

    fixture.componentRef.setInput('kbd', '⌘K');
    fixture.detectChanges();
    expect(fixture.nativeElement.querySelector('.kbd').textContent).toBe('⌘K');
  });
});

describe('vn-empty', () => {
  it('shows the title, and the message only when set', () => {
    const fixture = TestBed.createComponent(VnEmpty);
    fixture.componentRef.setInput('title', 'Sin organizaciones');
    fixture.detectChanges();
    expect(fixture.nativeElement.querySelector('h3').textContent).toBe('Sin organizaciones');
    expect(fixture.nativeElement.querySelector('p')).toBeNull();
    fixture.componentRef.setInput('message', 'Añade una para empezar.');
    fixture.detectChanges();
    expect(fixture.nativeElement.querySelector('p').textContent).toBe('Añade una para empezar.');
  });
});
