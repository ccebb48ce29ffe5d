import { vi } from 'vitest';
import { Type } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';

import { CYCLE_STORAGE_KEY, CycleState } from '../core/cycle-context';
import { ToastService } from '../core/toast.service';
import { FakeBridge } from './fake-bridge';

// A page's first render takes seconds on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

export interface PageSetup {
  bridge?: FakeBridge;
  query?: Record<string, string>;
  cycle?: Partial<CycleState>;
  inputs?: Record<string, unknown>;
}

/** Renders one page with a fake native side, an address query and a stored cycle. */
export async function renderPage<T>(component: Type<T>, setup: PageSetup = {}) {
  TestBed.resetTestingModule();
  sessionStorage.clear();
  if (setup.cycle) sessionStorage.setItem(CYCLE_STORAGE_KEY, JSON.stringify(setup.cycle));
  const bridge = setup.bridge ?? new FakeBridge();
  TestBed.configureTestingModule({
    providers: [
      provideRouter([{ path: '**', children: [] }]),
      bridge.provider(),
      {
        provide: ActivatedRoute,
        useValue: { snapshot: { queryParamMap: convertToParamMap(setup.query ?? {}) } },
      },
    ],
  });
  const fixture: ComponentFixture<T> = TestBed.createComponent(component);
  for (const [name, value] of Object.entries(setup.inputs ?? {}))
    fixture.componentRef.setInput(name, value);
  await settle(fixture);
  const element = fixture.nativeElement as HTMLElement;
  return {
    fixture,
    page: fixture.componentInstance,
    element,
    bridge,
    router: TestBed.inject(Router),
    toasts: () =>
      TestBed.inject(ToastService)
        .list()
        .map((toast) => `${toast.kind}: ${toast.message}`),
    text: () => (element.textContent ?? '').replace(/\s+/g, ' ').trim(),
    button: (label: string) => buttonNamed(element, label),
    settle: () => settle(fixture),
    /** Types as a user does: the page renders before the next action. */
    type: (target: string | HTMLElement, value: string) => {
      const field = typeof target === 'string' ? element.querySelector(target) : target;
      if (!field) throw new Error(`no field ${String(target)}`);
      typeInto(field as HTMLInputElement, value);
      fixture.detectChanges();
    },
  };
}

/** Lets pending promises finish and renders the result. */
export async function settle(fixture: ComponentFixture<unknown>): Promise<void> {
  for (let round = 0; round < 3; round++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await fixture.whenStable();
    fixture.detectChanges();
  }
}

export function buttonNamed(root: HTMLElement, label: string): HTMLButtonElement {
  const found = Array.from(root.querySelectorAll('button')).find(
    (button) => button.textContent?.trim() === label,
  );
  if (!found) throw new Error(`no button "${label}" in: ${root.textContent}`);
  return found;
}

export function typeInto(
  element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement,
  value: string,
) {
  element.value = value;
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input'));
}

/** A fake native side that also delivers events to the page's subscriptions. */
export class EventBridge extends FakeBridge {
  private readonly listeners = new Set<{ event: string; handler: (payload: unknown) => void }>();

  listen<T>(event: string, handler: (payload: T) => void): Promise<() => Promise<void>> {
    const entry = { event, handler: handler as (payload: unknown) => void };
    this.listeners.add(entry);
    return Promise.resolve(async () => {
      this.listeners.delete(entry);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const entry of this.listeners) if (entry.event === event) entry.handler(payload);
  }

  listening(): number {
    return this.listeners.size;
  }
}
