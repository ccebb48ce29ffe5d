import { AuditEntry } from '../../core/api-types';
import { payloadText, visibleEntries } from './audit-filter';

const ENTRIES: AuditEntry[] = [
  { ts: '1', event: 'TOKEN_ISSUED', actor: 'ana@example.com', org: 'acme', payload: {} },
  { ts: '2', event: 'SUPERADMIN_RECOVERY', actor: 'system', org: '' },
  { ts: '3', event: 'ORG_CREATED', actor: 'luis@corp.io', org: 'beta-labs' },
  { ts: '4', event: 'USER_DELETED', actor: 'anonymous', org: null },
];

describe('visibleEntries', () => {
  it.each([
    ['', '', ['1', '2', '3', '4']],
    ['SUPERADMIN_', '', ['2']],
    ['TOKEN_', 'zzz', []],
    ['', ' ACME ', ['1']],
    ['', 'system', ['2']],
    ['', 'created', ['3']],
    ['', 'beta', ['3']],
    ['ORG_', 'ana', []],
  ])('prefix %j and search %j keep %j', (prefix, search, kept) => {
    expect(visibleEntries(ENTRIES, prefix, search).map((e) => e.ts)).toEqual(kept);
  });
});

describe('payloadText', () => {
  it.each<[unknown, string]>([
    [{}, '—'],
    [undefined, '—'],
    [null, '—'],
    ['text', '—'],
    [{ a: 1 }, '{\n  "a": 1\n}'],
    [[1], '[\n  1\n]'],
  ])('%j → %j', (payload, text) => {
    expect(payloadText(payload)).toBe(text);
  });
});
