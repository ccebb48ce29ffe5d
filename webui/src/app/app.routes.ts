import { Routes } from '@angular/router';

import { authGuard } from './core/guards/auth.guard';
import { capabilityGuard } from './core/guards/capability.guard';
import { openingIssues } from './pages/issues/issues-opening';

// Every page loads from its own script file on its first visit.
const pending = () => import('./pages/pending/pending-page').then((m) => m.PendingPage);

const adminOnly = { canActivate: [capabilityGuard], data: { capability: 'isAdminOrAbove' } };

export const routes: Routes = [
  {
    path: 'login',
    loadComponent: () => import('./pages/login/login').then((m) => m.LoginComponent),
  },
  {
    path: '',
    canActivate: [authGuard],
    children: [
      {
        path: 'mis-orgs',
        loadComponent: () => import('./pages/mis-orgs/mis-orgs').then((m) => m.MisOrgsComponent),
      },
      {
        path: 'mis-artefactos',
        loadComponent: () =>
          import('./pages/mis-artefactos/mis-artefactos').then((m) => m.MisArtefactosComponent),
      },
      {
        path: 'profile',
        loadComponent: () => import('./pages/profile/profile').then((m) => m.ProfileComponent),
      },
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
      {
        path: 'jira-config',
        loadComponent: () => import('./pages/jira-config/jira-config').then((m) => m.JiraConfigComponent),
      },
      {
        path: 'issues',
        resolve: { opening: openingIssues },
        loadComponent: () => import('./pages/issues/issues-list').then((m) => m.IssuesListComponent),
      },
      {
        path: 'issue-detail/:key',
        loadComponent: () => import('./pages/issues/issue-detail').then((m) => m.IssueDetailComponent),
      },
      {
        path: 'tarvo/config',
        loadComponent: () =>
          import('./pages/project-config/project-config').then((m) => m.ProjectConfigComponent),
      },
      {
        path: 'tarvo/env-check',
        loadComponent: () =>
          import('./pages/project-env-check/project-env-check').then(
            (m) => m.ProjectEnvCheckComponent,
          ),
      },
      {
        path: 'tarvo/session',
        loadComponent: () =>
          import('./pages/tarvo-session/tarvo-session').then((m) => m.TarvoSessionComponent),
      },
      {
        path: 'tarvo/review',
        loadComponent: () =>
          import('./pages/review-decision/review-decision').then((m) => m.ReviewDecisionComponent),
      },
      {
        path: 'tarvo/diff',
        loadComponent: () =>
          import('./pages/diff-viewer/diff-viewer').then((m) => m.DiffViewerComponent),
      },
      {
        path: 'tarvo/playwright',
        loadComponent: () =>
          import('./pages/playwright-results/playwright-results').then(
            (m) => m.PlaywrightResultsComponent,
          ),
      },
      {
        path: 'specs/req-draft',
        loadComponent: () => import('./pages/specs/req-draft').then((m) => m.ReqDraftComponent),
      },
      {
        path: 'specs/adr-draft',
        loadComponent: () => import('./pages/specs/adr-draft').then((m) => m.AdrDraftComponent),
      },
      {
        path: 'specs/review',
        loadComponent: () =>
          import('./pages/specs/specs-review').then((m) => m.SpecsReviewComponent),
      },
      {
        path: 'specs/doc-template',
        loadComponent: () =>
          import('./pages/specs/doc-template').then((m) => m.DocTemplateComponent),
      },
      { path: '', pathMatch: 'full', redirectTo: 'mis-orgs' },
    ],
  },
  { path: '**', redirectTo: 'mis-orgs' },
];
