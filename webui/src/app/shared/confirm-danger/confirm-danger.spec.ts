import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { VnConfirmDanger } from './confirm-danger';

@Component({
  imports: [VnConfirmDanger],
  template: `<vn-confirm-danger
    title="Archivar organización"
    target="acme"
    description="Se archivará acme."
    actionLabel="Archivar"
    (confirm)="events.push('confirm')"
    (cancel)="events.push('cancel')"
  />`,
})
class Host {
  readonly events: string[] = [];
}

async function render() {
  const fixture = TestBed.createComponent(Host);
  fixture.detectChanges();
  await fixture.whenStable();
  const element: HTMLElement = fixture.nativeElement;
  const input = element.querySelector('input') as HTMLInputElement;
  const buttons = Array.from(
    element.querySelectorAll('.modal__footer button'),
  ) as HTMLButtonElement[];
  const action = buttons.find((b) => b.textContent!.includes('Archivar'))!;
  const cancel = buttons.find((b) => b.textContent!.includes('Cancelar'))!;
  const type = (text: string) => {
    input.value = text;
    input.dispatchEvent(new Event('input'));
    fixture.detectChanges();
  };
  return {
    fixture,
    element,
    input,
    action,
    cancel,
    type,
    events: fixture.componentInstance.events,
  };
}

describe('vn-confirm-danger', () => {
  it('enables its action only for the exact target', async () => {
    const view = await render();
    expect(view.action.disabled).toBe(true);
    for (const wrong of ['ACME', 'acme ', ' acme', 'acm', '']) {
      view.type(wrong);
      expect(view.action.disabled).toBe(true);
    }
    view.type('acme');
    expect(view.action.disabled).toBe(false);
    view.action.click();
    expect(view.events).toEqual(['confirm']);
  });

  it('a click on the disabled action confirms nothing', async () => {
    const view = await render();
    view.type('ACME');
    view.action.click();
    view.action.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(view.events).toEqual([]);
  });

  it('Enter in the field confirms only once the typed name is exact', async () => {
    const view = await render();
    const enter = () =>
      view.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    view.type('acm');
    enter();
    expect(view.events).toEqual([]);
    view.type('acme');
    enter();
    expect(view.events).toEqual(['confirm']);
  });

  it('cancels from the cancel button, the modal close and Escape', async () => {
    const view = await render();
    view.cancel.click();
    (view.element.querySelector('button[aria-label="Cerrar"]') as HTMLButtonElement).click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(view.events).toEqual(['cancel', 'cancel', 'cancel']);
  });

  it('shows the warning, the description, the target and focuses the field', async () => {
    const view = await render();
    expect(view.element.querySelector('.modal__title')!.textContent).toBe('Archivar organización');
    expect(view.element.querySelector('.confirm-type')!.textContent).toContain(
      'Esta acción es destructiva e irreversible.',
    );
    expect(view.element.querySelector('.confirm-type')!.textContent).toContain(
      'Se archivará acme.',
    );
    expect(
      view.element.querySelector('.field__label')!.textContent!.replace(/\s+/g, ' ').trim(),
    ).toBe('Escribe acme para confirmar');
    expect(view.element.querySelector('.field__label code')!.textContent).toBe('acme');
    expect(view.input.placeholder).toBe('acme');
    expect(document.activeElement).toBe(view.input);
  });
});
