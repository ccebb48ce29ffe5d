import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { VnButton } from './button';

@Component({
  imports: [VnButton],
  template: `<vn-button
    [kind]="kind()"
    [size]="size()"
    [iconOnly]="iconOnly()"
    [disabled]="disabled()"
    [icon]="icon()"
    title="Actualizar"
    [ariaLabel]="ariaLabel()"
    (click)="clicks.push($event)"
    >Texto</vn-button
  >`,
})
class Host {
  readonly kind = signal<'secondary' | 'primary' | 'ghost' | 'danger'>('secondary');
  readonly size = signal<'sm' | 'md' | 'lg'>('md');
  readonly iconOnly = signal(false);
  readonly disabled = signal(false);
  readonly icon = signal<string | undefined>(undefined);
  readonly ariaLabel = signal('');
  readonly clicks: MouseEvent[] = [];
}

function render(setup: (host: Host) => void = () => undefined) {
  const fixture = TestBed.createComponent(Host);
  setup(fixture.componentInstance);
  fixture.detectChanges();
  const button = fixture.nativeElement.querySelector('button') as HTMLButtonElement;
  return { fixture, button, host: fixture.componentInstance };
}

describe('vn-button', () => {
  it("runs the page's handler once per click, with the click event", () => {
    const { button, host, fixture } = render();
    button.click();
    (button.firstChild as HTMLElement | Text).dispatchEvent(
      new MouseEvent('click', { bubbles: true }),
    );
    expect(host.clicks.length).toBe(2);
    expect(host.clicks[0]).toBeInstanceOf(MouseEvent);
    // A click on the icon inside the button counts once as well.
    host.icon.set('plus');
    fixture.detectChanges();
    fixture.nativeElement
      .querySelector('svg')
      .dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(host.clicks.length).toBe(3);
  });

  it('a disabled button runs nothing, even for an event dispatched at it', () => {
    const { button, host } = render((h) => h.disabled.set(true));
    expect(button.disabled).toBe(true);
    button.click();
    button.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(host.clicks).toEqual([]);
  });

  type Inputs = Partial<{
    kind: 'secondary' | 'primary' | 'ghost' | 'danger';
    size: 'sm' | 'md' | 'lg';
    iconOnly: boolean;
  }>;
  it.each<[string, Inputs, string]>([
    ['default', {}, 'btn'],
    ['primary', { kind: 'primary' }, 'btn btn--primary'],
    ['ghost small', { kind: 'ghost', size: 'sm' }, 'btn btn--ghost btn--sm'],
    ['danger large', { kind: 'danger', size: 'lg' }, 'btn btn--danger btn--lg'],
    ['small icon-only', { size: 'sm', iconOnly: true }, 'btn btn--sm btn--icon'],
  ])('%s: classes %s', (_label, inputs, classes) => {
    const { button } = render((h) => {
      if (inputs.kind) h.kind.set(inputs.kind);
      if (inputs.size) h.size.set(inputs.size);
      if (inputs.iconOnly) h.iconOnly.set(true);
    });
    expect([...button.classList].sort()).toEqual(classes.split(' ').sort());
    expect(button.type).toBe('button');
  });

  it.each([
    ['sm', '13'],
    ['md', '14'],
    ['lg', '15'],
  ] as const)('size %s draws its icon at %s px, before the label', (size, px) => {
    const { button } = render((h) => {
      h.size.set(size);
      h.icon.set('refresh');
    });
    const svg = button.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe(px);
    expect(button.firstElementChild!.tagName.toLowerCase()).toBe('vn-icon');
    expect(button.textContent!.trim()).toBe('Texto');
  });

  it('labels itself with ariaLabel, or with the title when that is empty', () => {
    const { button, host, fixture } = render();
    expect(button.getAttribute('title')).toBe('Actualizar');
    expect(button.getAttribute('aria-label')).toBe('Actualizar');
    host.ariaLabel.set('Recargar lista');
    fixture.detectChanges();
    expect(button.getAttribute('aria-label')).toBe('Recargar lista');
  });
});
