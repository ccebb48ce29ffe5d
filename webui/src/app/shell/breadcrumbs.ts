export interface Crumb {
  label: string;
  href?: string;
}

const HOME: Crumb = { label: 'Tarvo Dev', href: '/' };

const SINGLE: Readonly<Record<string, string>> = {
  'mis-orgs': 'Mis orgs',
  dashboard: 'Dashboard',
  users: 'Usuarios',
  audit: 'Audit log',
  profile: 'Perfil',
  issues: 'Issues Jira',
  'jira-config': 'Conexión Jira',
  'mis-artefactos': 'Mis artefactos',
};

const TARVO_LABELS: Readonly<Record<string, string>> = {
  config: 'Configuración',
  session: 'Sesión',
  review: 'Revisión',
  diff: 'Diff',
  playwright: 'Tests',
  'env-check': 'Verificación',
};

const SPECS_LABELS: Readonly<Record<string, string>> = {
  'req-draft': 'Borrador requisitos',
  'adr-draft': 'Borrador ADR',
  review: 'Revisión',
  'doc-template': 'Plantilla doc.',
};

/** The trail shown above a page for a router address; only its first two segments count. */
export function crumbsFor(address: string): Crumb[] {
  const path = address.split(/[?#]/)[0];
  const segments = path.split('/').filter((segment) => segment !== '');
  const [first, second] = segments;
  if (first === undefined) return [HOME, { label: 'Mis orgs' }];
  if (Object.hasOwn(SINGLE, first)) return [HOME, { label: SINGLE[first] }];
  switch (first) {
    case 'orgs':
      return second === undefined
        ? [HOME, { label: 'Organizaciones' }]
        : [HOME, { label: 'Organizaciones', href: '/orgs' }, { label: second }];
    case 'issue-detail':
      return [
        HOME,
        { label: 'Issues Jira', href: '/issues' },
        ...(second === undefined ? [] : [{ label: second }]),
      ];
    case 'tarvo':
      return [HOME, { label: 'Tarvo', href: '/tarvo/config' }, ...labelled(second, TARVO_LABELS)];
    case 'specs':
      return [
        HOME,
        { label: 'Specs', href: '/specs/req-draft' },
        ...labelled(second, SPECS_LABELS),
      ];
    default:
      return [HOME, { label: segments.join(' / ') }];
  }
}

function labelled(segment: string | undefined, labels: Readonly<Record<string, string>>): Crumb[] {
  if (segment === undefined) return [];
  return [{ label: Object.hasOwn(labels, segment) ? labels[segment] : segment }];
}
