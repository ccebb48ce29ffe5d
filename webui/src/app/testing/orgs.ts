import { OrgMeta } from '../core/org-meta';

export function org(slug: string, extra: Partial<OrgMeta> = {}): OrgMeta {
  return {
    org_slug: slug,
    org_name: `Org ${slug}`,
    role: 'MEMBER',
    full_name: 'Ana Pérez',
    scope: 'READ',
    added_at: '2026-12-01T10:00:00Z',
    requires_reauth: false,
    ...extra,
  };
}
