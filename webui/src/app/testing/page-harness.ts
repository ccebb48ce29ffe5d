import { provideHttpClient } from '@angular/common/http';
import {
  HttpTestingController,
  TestRequest,
  provideHttpClientTesting,
} from '@angular/common/http/testing';
import { Type } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';

import { ToastService } from '../core/toast.service';

/**
 * A page under test with a scripted REST side: requests wait in
 * HttpTestingController until the test answers them.
 */
export class PageHarness<T> {
  readonly fixture: ComponentFixture<T>;
  readonly http = TestBed.inject(HttpTestingController);
  readonly router = TestBed.inject(Router);

  constructor(component: Type<T>) {
    this.fixture = TestBed.createComponent(component);
    this.fixture.detectChanges();
  }

  get page(): T {
    return this.fixture.componentInstance;
  }

  get element(): HTMLElement {
    return this.fixture.nativeElement as HTMLElement;
  }

  async settle(): Promise<void> {
    this.fixture.detectChanges();
    await this.fixture.whenStable();
    this.fixture.detectChanges();
  }

  /** The one open request to `url` (path and query), answered with `body`. */
  answer(method: string, url: string, body: unknown): TestRequest {
    const request = this.http.expectOne((r) => r.method === method && r.urlWithParams === url);
    request.flush(body as never);
    this.fixture.detectChanges();
    return request;
  }

  fail(method: string, url: string, status: number, body: unknown = null): TestRequest {
    const request = this.http.expectOne((r) => r.method === method && r.urlWithParams === url);
    request.flush(body as never, { status, statusText: 'Refused' });
    this.fixture.detectChanges();
    return request;
  }

  pending(): string[] {
    return this.http.match(() => true).map((r) => `${r.request.method} ${r.request.urlWithParams}`);
  }

  /** The words of the page, one blank between text nodes. */
  text(root: Element = this.element): string {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const parts: string[] = [];
    while (walker.nextNode()) parts.push(walker.currentNode.textContent ?? '');
    return parts.join(' ').replace(/\s+/g, ' ').trim();
  }

  button(label: string | RegExp, root: Element = this.element): HTMLButtonElement {
    const buttons = Array.from(root.querySelectorAll('button')) as HTMLButtonElement[];
    const found = buttons.find((b) => {
      const name = (b.getAttribute('aria-label') || b.textContent || '').trim();
      return typeof label === 'string' ? name === label : label.test(name);
    });
    if (!found) throw new Error(`no button ${label} in: ${this.text(root)}`);
    return found;
  }

  click(label: string | RegExp, root?: Element): void {
    this.button(label, root).click();
    this.fixture.detectChanges();
  }

  type(input: HTMLInputElement, text: string): void {
    input.value = text;
    input.dispatchEvent(new Event('input'));
    this.fixture.detectChanges();
  }

  toasts(): string[] {
    return TestBed.inject(ToastService)
      .list()
      .map((toast) => `${toast.kind}: ${toast.message}`);
  }
}

/** Providers of a page that talks to the REST side, opened at a route with `params`. */
export function pageProviders(params: Record<string, string> = {}) {
  return [
    provideHttpClient(),
    provideHttpClientTesting(),
    provideRouter([]),
    { provide: ActivatedRoute, useValue: { snapshot: { paramMap: convertToParamMap(params) } } },
  ];
}
