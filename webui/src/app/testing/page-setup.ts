import { Type } from '@angular/core';
import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { DATE_PIPE_DEFAULT_OPTIONS } from '@angular/common';
import { Component } from '@angular/core';
import { Router, provideRouter } from '@angular/router';

import { BACKEND_URL_STORAGE, DEFAULT_REST_ORIGIN } from '../core/backend-url.service';
import { authInterceptor } from '../core/http/auth.interceptor';
import { errorInterceptor } from '../core/http/error.interceptor';
import { ToastService } from '../core/toast.service';
import { OrgMeta } from '../core/org-meta';
import { OrgStore } from '../core/org-store';
import { FakeBridge } from './fake-bridge';

export const REST = 'http://rest.test';

@Component({ template: '' })
class Blank {}

/**
 * One page on its own with the real interceptors, a recording bridge, the
 * HTTP testing backend and a router that knows the pages' targets. Dates are
 * shown in UTC.
 */
export function setUpPage(bridge: FakeBridge) {
  TestBed.configureTestingModule({
    providers: [
      bridge.provider(),
      provideRouter([
        { path: 'login', component: Blank },
        { path: 'mis-orgs', component: Blank },
        { path: 'page', component: Blank },
      ]),
      provideHttpClient(withInterceptors([errorInterceptor, authInterceptor])),
      provideHttpClientTesting(),
      { provide: DATE_PIPE_DEFAULT_OPTIONS, useValue: { timezone: 'UTC' } },
      { provide: DEFAULT_REST_ORIGIN, useValue: REST },
    ],
  });
  localStorage.removeItem(BACKEND_URL_STORAGE);
  return {
    http: TestBed.inject(HttpTestingController),
    router: TestBed.inject(Router),
    toasts: () =>
      TestBed.inject(ToastService)
        .list()
        .map((t) => t.message),
  };
}

export async function renderPage<T>(type: Type<T>) {
  const fixture: ComponentFixture<T> = TestBed.createComponent(type);
  document.body.appendChild(fixture.nativeElement);
  fixture.autoDetectChanges();
  await settle(fixture);
  const el = fixture.nativeElement as HTMLElement;
  return {
    fixture,
    page: fixture.componentInstance,
    el,
    settle: () => settle(fixture),
    text: (selector: string) => words(el.querySelector(selector)),
    texts: (selector: string) => Array.from(el.querySelectorAll(selector)).map(words),
    button: (label: string) => findButton(el, label),
  };
}

/** Lets promises, timers and change detection run until the page is quiet. */
export async function settle(fixture: ComponentFixture<unknown>) {
  for (let i = 0; i < 4; i++) {
    await new Promise((resolve) => setTimeout(resolve));
    fixture.detectChanges();
    await fixture.whenStable();
  }
}

/** The text of a node with a space between the texts of separate elements, white space folded. */
export function words(node: Node | null): string {
  if (!node) return '';
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const parts: string[] = [];
  while (walker.nextNode()) parts.push(walker.currentNode.textContent ?? '');
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

/** The native button whose text (normalised) is exactly `label`, or its accessible name is. */
export function findButton(root: HTMLElement, label: string): HTMLButtonElement | null {
  const buttons = Array.from(document.querySelectorAll('button')).filter(
    (b) => root.contains(b) || b.closest('.modal-backdrop'),
  );
  return (
    (buttons.find((b) => words(b) === label) as HTMLButtonElement | undefined) ??
    (buttons.find((b) => b.getAttribute('aria-label') === label) as
      HTMLButtonElement | undefined) ??
    null
  );
}

/**
 * Puts the organisation store in a given state without a native call: the
 * list, the active slug (none allowed) and the active token.
 */
export function seedOrgStore(orgs: OrgMeta[], active: string | null, token: string | null) {
  const store = TestBed.inject(OrgStore);
  const state = store as unknown as {
    orgList: { set(v: OrgMeta[]): void };
    activeSlug: { set(v: string | null): void };
    token: { set(v: string | null): void };
  };
  state.orgList.set(orgs);
  state.activeSlug.set(active);
  state.token.set(token);
  return store;
}
