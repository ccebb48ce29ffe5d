import { AdminOrg } from '../../core/api-types';
import { filterOrgs } from './org-filter';

function org(
  slug: string,
  name: string,
  memberCount: number,
  status = 'active',
  openProposals = 0,
): AdminOrg {
  return { slug, name, status, memberCount, openProposals, lastVersion: '' };
}

const ORGS = [
  org('zeta', 'Zeta', 10, 'active', 1),
  org('alfa', 'álamo', 9, 'archived', 3),
  org('beta', 'Beta', 9, 'active', 2),
  org('orbita', 'Órbita', 100, 'active', 0),
];

const slugs = (list: AdminOrg[]) => list.map((o) => o.slug);

describe('filterOrgs', () => {
  it.each([
    ['memberCount', 'asc', ['alfa', 'beta', 'zeta', 'orbita']],
    ['memberCount', 'desc', ['orbita', 'zeta', 'alfa', 'beta']],
    ['name', 'asc', ['alfa', 'beta', 'orbita', 'zeta']],
    ['name', 'desc', ['zeta', 'orbita', 'beta', 'alfa']],
    ['openProposals', 'asc', ['orbita', 'zeta', 'beta', 'alfa']],
  ] as const)('sorted by %s %s', (key, direction, order) => {
    expect(slugs(filterOrgs(ORGS, 'all', '', key, direction))).toEqual(order);
  });

  it('numbers compare by value, not as text (9 before 10)', () => {
    expect(
      slugs(filterOrgs([org('a', 'A', 10), org('b', 'B', 9)], 'all', '', 'memberCount', 'asc')),
    ).toEqual(['b', 'a']);
  });

  it('ties keep the answer order in both directions', () => {
    const tied = [org('x', 'Same', 1), org('y', 'Same', 1), org('z', 'Same', 1)];
    expect(slugs(filterOrgs(tied, 'all', '', 'name', 'asc'))).toEqual(['x', 'y', 'z']);
    expect(slugs(filterOrgs(tied, 'all', '', 'name', 'desc'))).toEqual(['x', 'y', 'z']);
  });

  it.each([
    ['active', '', ['beta', 'orbita', 'zeta']],
    ['archived', '', ['alfa']],
    ['archived', 'zzz', []],
    ['all', '  BET ', ['beta']],
    ['all', 'órb', ['orbita']],
    ['all', 'ALF', ['alfa']],
  ] as const)('status %s with the search %j keeps %j', (status, search, kept) => {
    expect(slugs(filterOrgs(ORGS, status, search, 'name', 'asc'))).toEqual(kept);
  });

  it('leaves the given list untouched', () => {
    const copy = [...ORGS];
    filterOrgs(ORGS, 'all', '', 'memberCount', 'desc');
    expect(ORGS).toEqual(copy);
  });
});
