import {
  Conflict,
  PendingArtefact,
  groupArtefacts,
  mergeMcpSettings,
  mergePrompt,
  operationsFor,
  preview,
  sharedSecrets,
} from './share-plan';

const skill = (name: string, files: string[]): PendingArtefact => ({
  artefact: { category: 'skill', name, files: [] },
  files: files.map((path) => ({ path, content: `content of ${path}` })),
});

const conflict = (path: string, resolution: Conflict['resolution']): Conflict => ({
  key: 'k',
  path,
  local: 'l',
  remote: 'r',
  resolution,
});

describe('share plan', () => {
  it('groups by category in order of first appearance, with labels', () => {
    const groups = groupArtefacts([
      { category: 'skill', name: 'a', files: [] },
      { category: 'mcp-server', name: 'm', files: [] },
      { category: 'skill', name: 'b', files: [] },
      { category: 'plugin', name: 'p', files: [] },
    ]);
    expect(groups.map((g) => [g.label, g.artefacts.map((a) => a.name)])).toEqual([
      ['Skills', ['a', 'b']],
      ['Servidores MCP', ['m']],
      ['plugin', ['p']],
    ]);
  });

  it('turns files into operations: overwrite → MODIFY, skip → left out, the rest ADD', () => {
    const pending = [
      skill('a', ['skills/a/SKILL.md', 'skills/a/ref/deep.md']),
      skill('b', ['skills/b/SKILL.md']),
    ];
    const ops = operationsFor(pending, [
      conflict('skills/a/SKILL.md', 'overwrite'),
      conflict('skills/b/SKILL.md', 'skip'),
    ]);
    expect(ops.map((o) => [o.action, o.path])).toEqual([
      ['MODIFY', 'skills/a/SKILL.md'],
      ['ADD', 'skills/a/ref/deep.md'],
    ]);
    expect(
      operationsFor([skill('b', ['skills/b/SKILL.md'])], [conflict('skills/b/SKILL.md', 'skip')]),
    ).toEqual([]);
  });

  it.each([
    [500, false],
    [501, true],
  ])('a preview of %i characters is cut: %s', (length, cut) => {
    const shown = preview('x'.repeat(length));
    expect(shown.cut).toBe(cut);
    expect(shown.text.length).toBe(500);
  });

  it('writes the merge prompt line by line', () => {
    expect(mergePrompt('memory/n.md', 'L1\nL2', 'R').split('\n')).toEqual([
      'Tengo un conflicto entre mi artefacto local y la versión del repo de la organización.',
      '',
      'Versión local (memory/n.md):',
      'L1',
      'L2',
      '',
      'Versión del repo (memory/n.md):',
      'R',
      '',
      'Por favor, genera una versión fusionada que preserve las mejoras locales sin',
      'perder las actualizaciones de la organización. Explica qué cambios has priorizado',
      'y por qué.',
    ]);
  });

  it('lays selected MCP servers over the organisation file, keeping its other servers and members', () => {
    const remote = JSON.stringify({
      theme: 'dark',
      mcpServers: { keep: { command: 'k' }, git: { command: 'old' } },
    });
    const merged = JSON.parse(
      mergeMcpSettings(remote, [
        ['git', { command: 'new' }],
        ['db', { command: 'd' }],
      ]),
    );
    expect(merged).toEqual({
      theme: 'dark',
      mcpServers: { keep: { command: 'k' }, git: { command: 'new' }, db: { command: 'd' } },
    });
    expect(JSON.parse(mergeMcpSettings(null, [['db', { command: 'd' }]]))).toEqual({
      mcpServers: { db: { command: 'd' } },
    });
    expect(() => mergeMcpSettings('[1]', [])).toThrow();
  });

  it('names the env and header keys that carry values, per server', () => {
    expect(
      sharedSecrets([
        ['plain', { command: 'x', env: {}, headers: { Empty: '' } }],
        [
          'db',
          { env: { DB_URL: 'postgres://', EMPTY: '' }, headers: { Authorization: 'Bearer x' } },
        ],
        ['odd', 'not an object'],
      ]),
    ).toEqual([{ server: 'db', env: ['DB_URL'], headers: ['Authorization'] }]);
  });
});
