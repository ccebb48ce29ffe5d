/** The records of the local artefact scan and the pure steps of sharing a selection. */

import type { Artefact, ArtefactFile } from '../../core/orgs/records';
export type { Artefact, ArtefactFile, ArtefactScan } from '../../core/orgs/records';

export interface PendingArtefact {
  artefact: Artefact;
  files: ArtefactFile[];
}

export type Resolution = 'overwrite' | 'skip';

export interface Conflict {
  key: string;
  path: string;
  local: string;
  remote: string;
  resolution: Resolution | null;
}

export interface Operation {
  action: 'ADD' | 'MODIFY';
  path: string;
  content: string;
}

export const MCP_SETTINGS_PATH = 'settings.json';

const GROUP_LABELS: Readonly<Record<string, string>> = {
  'mcp-server': 'Servidores MCP',
  skill: 'Skills',
  agent: 'Agentes',
  command: 'Comandos',
  memory: 'Memoria',
};

export function artefactKey(artefact: Artefact): string {
  return `${artefact.category}::${artefact.name}`;
}

export interface Group {
  category: string;
  label: string;
  artefacts: Artefact[];
}

/** Groups in the order their first artefact stands in the list; artefacts in list order. */
export function groupArtefacts(artefacts: Artefact[]): Group[] {
  const groups = new Map<string, Group>();
  for (const artefact of artefacts) {
    let group = groups.get(artefact.category);
    if (!group) {
      const label = Object.hasOwn(GROUP_LABELS, artefact.category)
        ? GROUP_LABELS[artefact.category]
        : artefact.category;
      group = { category: artefact.category, label, artefacts: [] };
      groups.set(artefact.category, group);
    }
    group.artefacts.push(artefact);
  }
  return [...groups.values()];
}

/**
 * One operation per local file not left out: "MODIFY" where the user chose to
 * overwrite the organisation's copy, "ADD" otherwise.
 */
export function operationsFor(pending: PendingArtefact[], conflicts: Conflict[]): Operation[] {
  const skip = new Set(conflicts.filter((c) => c.resolution === 'skip').map((c) => c.path));
  const overwrite = new Set(
    conflicts.filter((c) => c.resolution === 'overwrite').map((c) => c.path),
  );
  const operations: Operation[] = [];
  for (const { files } of pending) {
    for (const file of files) {
      if (skip.has(file.path)) continue;
      operations.push({
        action: overwrite.has(file.path) ? 'MODIFY' : 'ADD',
        path: file.path,
        content: file.content,
      });
    }
  }
  return operations;
}

/** The first 500 characters, and whether there is more. */
export function preview(content: string): { text: string; cut: boolean } {
  const characters = [...content];
  return { text: characters.slice(0, 500).join(''), cut: characters.length > 500 };
}

export function mergePrompt(path: string, local: string, remote: string): string {
  return [
    'Tengo un conflicto entre mi artefacto local y la versión del repo de la organización.',
    '',
    `Versión local (${path}):`,
    local,
    '',
    `Versión del repo (${path}):`,
    remote,
    '',
    'Por favor, genera una versión fusionada que preserve las mejoras locales sin',
    'perder las actualizaciones de la organización. Explica qué cambios has priorizado',
    'y por qué.',
  ].join('\n');
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

/** The server entries of a local MCP server file ({"mcpServers": {name: entry}}). */
export function mcpEntries(files: ArtefactFile[]): Array<[string, unknown]> {
  const entries: Array<[string, unknown]> = [];
  for (const file of files) {
    if (file.path !== MCP_SETTINGS_PATH) continue;
    const parsed: unknown = JSON.parse(file.content);
    const servers = isObject(parsed) ? parsed['mcpServers'] : undefined;
    if (isObject(servers)) entries.push(...Object.entries(servers));
  }
  return entries;
}

/**
 * The organisation's settings file with the given servers put in (a server of
 * the same name replaced), every other member and server kept. Without a
 * remote file the result holds the servers alone.
 */
export function mergeMcpSettings(remote: string | null, servers: Array<[string, unknown]>): string {
  let base: JsonObject = {};
  if (remote !== null && remote.trim() !== '') {
    const parsed: unknown = JSON.parse(remote);
    if (!isObject(parsed)) throw new Error('settings.json de la organización no es un objeto JSON');
    base = parsed;
  }
  const current = isObject(base['mcpServers']) ? base['mcpServers'] : {};
  const merged: JsonObject = { ...current };
  for (const [name, entry] of servers) merged[name] = entry;
  return JSON.stringify({ ...base, mcpServers: merged }, null, 2);
}

export interface SharedSecrets {
  server: string;
  env: string[];
  headers: string[];
}

/** The keys of `env` and `headers` that carry a value, per server; servers without any are left out. */
export function sharedSecrets(servers: Array<[string, unknown]>): SharedSecrets[] {
  const found: SharedSecrets[] = [];
  for (const [server, entry] of servers) {
    if (!isObject(entry)) continue;
    const env = keysWithValues(entry['env']);
    const headers = keysWithValues(entry['headers']);
    if (env.length > 0 || headers.length > 0) found.push({ server, env, headers });
  }
  return found;
}

function keysWithValues(value: unknown): string[] {
  if (!isObject(value)) return [];
  return Object.entries(value)
    .filter(([, v]) => v !== null && v !== undefined && v !== '')
    .map(([k]) => k);
}
