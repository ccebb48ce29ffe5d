import { Routes } from '@angular/router';

import { authGuard } from './core/guards/auth.guard';
import { capabilityGuard } from './core/guards/capability.guard';

// Every page loads from its own script file on its first visit.
const pending = () => import('./pages/pending/pending-page').then((m) => m.PendingPage);

const adminOnly = { canActivate: [capabilityGuard], data: { capability: 'isAdminOrAbove' } };

export const routes: Routes = [
  { path: 'login', loadComponent: pending },
  {
    path: '',
    canActivate: [authGuard],
    children: [
      { path: 'mis-orgs', loadComponent: pending },
      { path: 'mis-artefactos', loadComponent: pending },
      { path: 'profile', loadComponent: pending },
      {
        path: 'dashboard',
        loadComponent: () =>
          import('./pages/dashboard/dashboard').then((m) => m.DashboardComponent),
        ...adminOnly,
      },
      {
        path: 'orgs',
        loadComponent: () => import('./pages/orgs-list/orgs-list').then((m) => m.OrgsListComponent),
        ...adminOnly,
      },
      {
        path: 'orgs/:slug',
        loadComponent: () =>
          import('./pages/org-detail/org-detail').then((m) => m.OrgDetailComponent),
        ...adminOnly,
      },
      {
        path: 'users',
        loadComponent: () => import('./pages/users/users-list').then((m) => m.UsersListComponent),
        ...adminOnly,
      },
      {
        path: 'audit',
        loadComponent: () => import('./pages/audit/audit').then((m) => m.AuditComponent),
        ...adminOnly,
      },
      { path: 'jira-config', loadComponent: pending },
      { path: 'issues', loadComponent: pending },
      { path: 'issue-detail/:key', loadComponent: pending },
      { path: 'tarvo/config', loadComponent: pending },
      { path: 'tarvo/env-check', loadComponent: pending },
      { path: 'tarvo/session', loadComponent: pending },
      { path: 'tarvo/review', loadComponent: pending },
      { path: 'tarvo/diff', loadComponent: pending },
      { path: 'tarvo/playwright', loadComponent: pending },
      { path: 'specs/req-draft', loadComponent: pending },
      { path: 'specs/adr-draft', loadComponent: pending },
      { path: 'specs/review', loadComponent: pending },
      { path: 'specs/doc-template', loadComponent: pending },
      { path: '', pathMatch: 'full', redirectTo: 'mis-orgs' },
    ],
  },
  { path: '**', redirectTo: 'mis-orgs' },
];
