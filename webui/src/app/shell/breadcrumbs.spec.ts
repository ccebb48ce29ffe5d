import { crumbsFor } from './breadcrumbs';

const HOME = { label: 'Tarvo Dev', href: '/' };

describe('crumbsFor', () => {
  it.each([
    ['/', [HOME, { label: 'Mis orgs' }]],
    ['/mis-orgs', [HOME, { label: 'Mis orgs' }]],
    ['/mis-orgs?tab=2', [HOME, { label: 'Mis orgs' }]],
    ['/dashboard', [HOME, { label: 'Dashboard' }]],
    ['/orgs', [HOME, { label: 'Organizaciones' }]],
    ['/orgs/acme', [HOME, { label: 'Organizaciones', href: '/orgs' }, { label: 'acme' }]],
    ['/orgs/acme/extra', [HOME, { label: 'Organizaciones', href: '/orgs' }, { label: 'acme' }]],
    ['/users', [HOME, { label: 'Usuarios' }]],
    ['/audit', [HOME, { label: 'Audit log' }]],
    ['/profile', [HOME, { label: 'Perfil' }]],
    ['/issues', [HOME, { label: 'Issues Jira' }]],
    ['/issue-detail/ABC-1', [HOME, { label: 'Issues Jira', href: '/issues' }, { label: 'ABC-1' }]],
    ['/issue-detail', [HOME, { label: 'Issues Jira', href: '/issues' }]],
    ['/jira-config', [HOME, { label: 'Conexión Jira' }]],
    [
      '/tarvo/config',
      [HOME, { label: 'Tarvo', href: '/tarvo/config' }, { label: 'Configuración' }],
    ],
    [
      '/tarvo/env-check',
      [HOME, { label: 'Tarvo', href: '/tarvo/config' }, { label: 'Verificación' }],
    ],
    ['/tarvo/playwright', [HOME, { label: 'Tarvo', href: '/tarvo/config' }, { label: 'Tests' }]],
    ['/tarvo/foo', [HOME, { label: 'Tarvo', href: '/tarvo/config' }, { label: 'foo' }]],
    ['/tarvo', [HOME, { label: 'Tarvo', href: '/tarvo/config' }]],
    [
      '/specs/req-draft',
      [HOME, { label: 'Specs', href: '/specs/req-draft' }, { label: 'Borrador requisitos' }],
    ],
    [
      '/specs/doc-template',
      [HOME, { label: 'Specs', href: '/specs/req-draft' }, { label: 'Plantilla doc.' }],
    ],
    ['/specs/review', [HOME, { label: 'Specs', href: '/specs/req-draft' }, { label: 'Revisión' }]],
    ['/mis-artefactos', [HOME, { label: 'Mis artefactos' }]],
    ['/login', [HOME, { label: 'login' }]],
    ['/a/b/c', [HOME, { label: 'a / b / c' }]],
    ['/constructor', [HOME, { label: 'constructor' }]],
    ['/tarvo/toString', [HOME, { label: 'Tarvo', href: '/tarvo/config' }, { label: 'toString' }]],
  ])('%s', (address, crumbs) => {
    expect(crumbsFor(address)).toEqual(crumbs);
  });
});
