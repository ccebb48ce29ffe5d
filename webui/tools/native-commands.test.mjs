// The interface's map of native commands names exactly the commands the
// native side registers: a command added, renamed or dropped on one side only
// fails here.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const nativeRoot = join(here, '..', '..', 'src');
const commandMap = join(here, '..', 'src', 'app', 'core', 'bridge', 'commands.ts');

function sources(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return name.endsWith('.cpp') ? [path] : [];
  });
}

function registered() {
  const names = new Set();
  for (const file of sources(nativeRoot)) {
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/table\.add\(\s*"([^"]+)"/g)) names.add(match[1]);
    // The credential trios are rows given as data: their get, save and delete names.
    for (const match of text.matchAll(/add_secret_commands\(\s*table,\s*\{\s*"([^"]+)",\s*"([^"]+)",\s*"([^"]+)"/g))
      for (const name of match.slice(1)) names.add(name);
  }
  return [...names].sort();
}

function mapped() {
  const text = readFileSync(commandMap, 'utf8');
  const body = text.slice(text.indexOf('export interface NativeCommands {'));
  const names = [...body.matchAll(/^  '?([a-z_]+)'?: \{/gm)].map((match) => match[1]);
  return names.sort();
}

test('the command map and the native command table name the same commands', () => {
  const native = registered();
  assert.ok(native.length > 40, `only ${native.length} native commands found`);
  assert.deepEqual(mapped(), native);
});
