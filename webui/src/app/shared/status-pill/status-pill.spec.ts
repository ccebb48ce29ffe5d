import { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { VnScopeBadge } from '../scope-badge/scope-badge';
import { VnStatusPill } from './status-pill';

function badgeOf(component: Type<unknown>, input: string, value: string) {
  const fixture = TestBed.createComponent(component);
  fixture.componentRef.setInput(input, value);
  fixture.detectChanges();
  const span: HTMLElement = fixture.nativeElement.querySelector('span.badge');
  return { classes: [...span.classList].sort().join(' '), label: span.textContent!.trim() };
}

describe('vn-status-pill', () => {
  it.each([
    ['active', 'badge badge--dot badge--success', 'Activa'],
    ['ARCHIVED', 'badge badge--dot', 'Archivada'],
    ['pending', 'badge badge--dot badge--warning', 'Pendiente'],
    ['approved', 'badge badge--dot badge--success', 'Aprobada'],
    ['MERGED', 'badge badge--dot badge--success', 'Aprobada'],
    ['rejected', 'badge badge--danger badge--dot', 'Rechazada'],
    ['OK', 'badge badge--dot badge--success', 'ok'],
    ['denied', 'badge badge--danger badge--dot', 'denied'],
    ['Error', 'badge badge--danger badge--dot', 'error'],
    ['Borrador', 'badge badge--dot', 'Borrador'],
    ['', 'badge badge--dot', '—'],
    ['constructor', 'badge badge--dot', 'constructor'],
  ])('%j shows %s "%s"', (status, classes, label) => {
    expect(badgeOf(VnStatusPill, 'status', status)).toEqual({ classes, label });
  });
});

describe('vn-scope-badge', () => {
  it.each([
    ['superadmin', 'badge badge--accent', 'SUPERADMIN'],
    ['owner', 'badge badge--info', 'OWNER'],
    ['ADMIN', 'badge badge--success', 'ADMIN'],
    ['maintainer', 'badge badge--success', 'MAINTAINER'],
    ['write', 'badge badge--warning', 'WRITE'],
    ['read', 'badge', 'READ'],
    ['reader', 'badge', 'READER'],
    ['guest', 'badge', 'GUEST'],
    ['', 'badge', ''],
  ])('%j shows %s "%s" without a dot', (scope, classes, label) => {
    expect(badgeOf(VnScopeBadge, 'scope', scope)).toEqual({ classes, label });
  });
});
