#!/usr/bin/env node
// Fails when a file of the interface imports from a layer above its own:
// core/ is the floor, shared/ builds on it, shell/ and pages/ on both.
// Specs may also use the test helpers in testing/.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const ALLOWED = {
  core: ['core'],
  shared: ['core', 'shared'],
  shell: ['core', 'shared', 'shell'],
  pages: ['core', 'shared', 'pages'],
  testing: ['core', 'shared', 'testing'],
};

/** Relative import specifiers of one source text, static and dynamic. */
export function importsOf(text) {
  const found = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"](\.{1,2}\/[^'"]*)['"]/g;
  for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

/** The layer (first folder below app/) a path lies in, or null for the app's root files. */
function layerOf(appRoot, path) {
  const parts = relative(appRoot, path).split(sep);
  return parts.length > 1 ? parts[0] : null;
}

/** Every import in `appRoot` that points to a layer its file may not use. */
export function upwardImports(appRoot) {
  const faults = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.ts')) check(path);
    }
  };
  const check = (file) => {
    const layer = layerOf(appRoot, file);
    if (layer === null || !(layer in ALLOWED)) return;
    const allowed = [...ALLOWED[layer], ...(file.endsWith('.spec.ts') ? ['testing'] : [])];
    for (const specifier of importsOf(readFileSync(file, 'utf8'))) {
      const target = layerOf(appRoot, resolve(dirname(file), specifier));
      if (!allowed.includes(target)) {
        faults.push(`${relative(appRoot, file)} imports '${specifier}' (${target ?? 'app root'})`);
      }
    }
  };
  walk(appRoot);
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const appRoot = resolve(
    process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../src/app'),
  );
  const faults = upwardImports(appRoot);
  for (const fault of faults) console.error(`import points up: ${fault}`);
  process.exit(faults.length === 0 ? 0 : 1);
}
