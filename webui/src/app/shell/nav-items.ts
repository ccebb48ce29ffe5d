import { IconName } from '../shared/icon/icon-names';

export interface NavItem {
  label: string;
  icon: IconName;
  route: string;
  /** The name of a capability check that must pass for the item to show. */
  capability?: string;
  /** Following it starts a new development cycle. */
  newCycle?: boolean;
}

export const TARVO_ITEMS: readonly NavItem[] = [
  { label: 'Issues Jira', icon: 'inbox', route: '/issues' },
  { label: 'Conexión Jira', icon: 'settings', route: '/jira-config' },
  { label: 'Nuevo tarvo', icon: 'rocket', route: '/tarvo/config', newCycle: true },
  { label: 'Requisitos/ADRs', icon: 'sparkle', route: '/specs/req-draft' },
];

export const PERSONAL_ITEMS: readonly NavItem[] = [
  { label: 'Mis orgs', icon: 'home', route: '/mis-orgs' },
  { label: 'Mis artefactos', icon: 'upload', route: '/mis-artefactos' },
  { label: 'Perfil', icon: 'user', route: '/profile' },
];

export const ADMIN_ITEMS: readonly NavItem[] = [
  { label: 'Dashboard', icon: 'activity', route: '/dashboard', capability: 'canViewDashboard' },
  { label: 'Organizaciones', icon: 'layers', route: '/orgs' },
  { label: 'Usuarios', icon: 'users', route: '/users', capability: 'canManageUsers' },
  { label: 'Audit log', icon: 'inbox', route: '/audit', capability: 'canViewAudit' },
];
