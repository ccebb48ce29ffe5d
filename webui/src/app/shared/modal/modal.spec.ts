import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { VnModal } from './modal';

@Component({
  imports: [VnModal],
  template: `
    @if (showFirst()) {
      <vn-modal title="Primero" subtitle="Sub" (close)="closed.push('first')">
        <p footer>pie</p>
        <p>suelto</p>
        <p body>cuerpo</p>
      </vn-modal>
    }
    <vn-modal title="Segundo" [wide]="true" [hasFooter]="false" (close)="closed.push('second')"
      ><p footer>oculto</p></vn-modal
    >
  `,
})
class TwoModals {
  readonly showFirst = signal(true);
  readonly closed: string[] = [];
}

function render() {
  const fixture = TestBed.createComponent(TwoModals);
  fixture.detectChanges();
  const [first, second] = Array.from(
    fixture.nativeElement.querySelectorAll('vn-modal'),
  ) as HTMLElement[];
  return { fixture, first, second, closed: fixture.componentInstance.closed };
}

describe('vn-modal', () => {
  it('pressing Escape anywhere closes every open modal', () => {
    const { closed } = render();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(closed.sort()).toEqual(['first', 'second']);
  });

  it('other keys close nothing', () => {
    const { closed } = render();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(closed).toEqual([]);
  });

  it('stops listening once the page removes it', () => {
    const { fixture, closed } = render();
    fixture.componentInstance.showFirst.set(false);
    fixture.detectChanges();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(closed).toEqual(['second']);
  });

  it('a backdrop click closes; a click inside the dialog does not', () => {
    const { first, closed } = render();
    (first.querySelector('.modal__body p') as HTMLElement).click();
    expect(closed).toEqual([]);
    (first.querySelector('.modal-backdrop') as HTMLElement).click();
    expect(closed).toEqual(['first']);
  });

  it('the close button, labelled for assistive technology, closes', () => {
    const { first, closed } = render();
    const button = first.querySelector('button[aria-label="Cerrar"]') as HTMLButtonElement;
    button.click();
    expect(closed).toEqual(['first']);
  });

  it('places the body slot before unmarked content, and the footer slot in the footer', () => {
    const { first } = render();
    expect(first.querySelector('.modal__title')!.textContent).toBe('Primero');
    expect(first.querySelector('.modal__subtitle')!.textContent).toBe('Sub');
    const body = Array.from(first.querySelectorAll('.modal__body p')).map((p) => p.textContent);
    expect(body).toEqual(['cuerpo', 'suelto']);
    expect(first.querySelector('.modal__footer')!.textContent!.trim()).toBe('pie');
  });

  it('without a footer shows none; wide widens the dialog', () => {
    const { second } = render();
    expect(second.querySelector('.modal__footer')).toBeNull();
    expect(second.textContent).not.toContain('oculto');
    expect(second.querySelector('.modal')!.classList).toContain('modal--wide');
    expect(second.querySelector('.modal__subtitle')).toBeNull();
  });
});

@Component({
  imports: [VnModal],
  template: `
    <button id="opener" (click)="open.set(true)">abrir</button>
    @if (open()) {
      <vn-modal title="Con foco" (close)="open.set(false)">
        <p body>texto</p>
        @if (withField()) {
          <input id="field" />
        }
        <div footer>
          <button id="cancel">Cancelar</button>
          <button id="ok">Aceptar</button>
        </div>
      </vn-modal>
    }
  `,
})
class FocusHost {
  readonly open = signal(false);
  readonly withField = signal(true);
}

describe('vn-modal keyboard focus', () => {
  async function openFrom(withField = true) {
    const fixture = TestBed.createComponent(FocusHost);
    document.body.appendChild(fixture.nativeElement);
    fixture.componentInstance.withField.set(withField);
    fixture.detectChanges();
    const opener = fixture.nativeElement.querySelector('#opener') as HTMLButtonElement;
    opener.focus();
    opener.click();
    fixture.detectChanges();
    await fixture.whenStable();
    const el = (selector: string) => fixture.nativeElement.querySelector(selector) as HTMLElement;
    const tab = (shift = false) => {
      const event = new KeyboardEvent('keydown', {
        key: 'Tab',
        shiftKey: shift,
        bubbles: true,
        cancelable: true,
      });
      (document.activeElement as HTMLElement).dispatchEvent(event);
      return event.defaultPrevented;
    };
    return { fixture, opener, el, tab };
  }

  it('is a dialog named by its title', async () => {
    const { el } = await openFrom();
    const dialog = el('[role="dialog"]');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe(
      'Con foco',
    );
  });

  it('takes the focus on the first control of its body, else of its footer', async () => {
    const withField = await openFrom(true);
    expect(document.activeElement).toBe(withField.el('#field'));
    withField.fixture.destroy();
    const withoutField = await openFrom(false);
    expect(document.activeElement).toBe(withoutField.el('#cancel'));
  });

  it('keeps Tab and Shift+Tab inside the dialog', async () => {
    const { el, tab } = await openFrom();
    el('#ok').focus();
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(el('button[aria-label="Cerrar"]'));
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(el('#ok'));
    // Between the first and the last control the browser moves the focus itself.
    el('#field').focus();
    expect(tab()).toBe(false);
  });

  it('gives the focus back to the control that opened it when it closes', async () => {
    const { fixture, opener } = await openFrom();
    expect(document.activeElement).not.toBe(opener);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    fixture.detectChanges();
    expect(fixture.nativeElement.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
