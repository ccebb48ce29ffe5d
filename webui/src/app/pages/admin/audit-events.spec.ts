import { AUDIT_GROUPS, eventIcon, eventTone, shortActor } from './audit-events';

describe('audit event look', () => {
  it.each([
    ['TOKEN_ISSUED', 'key', 'accent'],
    ['TOKEN_REVOKED', 'key', 'danger'],
    ['ORG_CREATED', 'layers', 'success'],
    ['ORG_ARCHIVED', 'layers', 'danger'],
    ['ORG_RESTORED', 'layers', 'success'],
    ['ORG_UPDATED', 'layers', 'info'],
    ['USER_DELETED', 'user', 'danger'],
    ['USER_CREATED', 'user', 'success'],
    ['PROPOSAL_APPROVED', 'inbox', 'success'],
    ['PROPOSAL_REJECTED', 'inbox', 'danger'],
    ['MEMBERSHIP_ADDED', 'users', 'success'],
    ['SUPERADMIN_RECOVERY', 'shield', 'warning'],
    ['SUPERADMIN_RECOVERY_DENIED', 'shield', 'danger'],
    ['SUPERADMIN_RECOVERY_REQUESTED', 'shield', 'info'],
    ['LOGIN_FAILED', 'activity', 'info'],
    ['TOKENS_PURGED', 'activity', 'info'],
    ['', 'activity', 'info'],
  ])('%s shows the icon %s in the tone %s', (event, icon, tone) => {
    expect(eventIcon(event)).toBe(icon);
    expect(eventTone(event)).toBe(tone);
  });

  it('a deleted event wins over a created-looking prefix: the tone reads the ending first', () => {
    expect(eventTone('USER_CREATED_DELETED')).toBe('danger');
    expect(eventTone('TOKEN_ISSUED_REVOKED')).toBe('danger');
  });

  it('the groups filter by their prefixes, "Todas" by none', () => {
    expect(AUDIT_GROUPS.map((g) => [g.label, g.prefix])).toEqual([
      ['Todas', ''],
      ['Tokens', 'TOKEN_'],
      ['Orgs', 'ORG_'],
      ['Usuarios', 'USER_'],
      ['Memberships', 'MEMBERSHIP_'],
      ['Propuestas', 'PROPOSAL_'],
      ['Recovery', 'SUPERADMIN_'],
    ]);
  });

  it.each([
    ['ana.perez@example.com', 'ana.perez'],
    ['a@b@c', 'a'],
    ['system', 'system'],
    ['anonymous', 'anonymous'],
    ['svc-deploy', 'svc-deploy'],
    ['', '—'],
    [null, '—'],
  ])('the short actor of %s is %s', (actor, short) => {
    expect(shortActor(actor)).toBe(short);
  });
});
