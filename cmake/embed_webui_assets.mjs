// Writes the C++ asset table of the web interface's production build: every
// file under the build folder, Brotli-compressed, with its media type, and the
// SHA-256 hash source of each script.
//   node embed_webui_assets.mjs <build folder> <output .cpp>
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [root, output] = process.argv.slice(2);
if (!root || !output) {
  console.error('usage: embed_webui_assets.mjs <build folder> <output .cpp>');
  process.exit(2);
}

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.map': 'application/json',
};

function mediaType(path, bytes) {
  const dot = path.lastIndexOf('.');
  const known = dot >= 0 ? MEDIA_TYPES[path.slice(dot).toLowerCase()] : undefined;
  if (known) return known;
  // Unknown names: text when the content reads as UTF-8 without control bytes.
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    if (!/[\u0000-\u0008\u000e-\u001f]/.test(text)) return 'text/plain; charset=utf-8';
  } catch {
    // Not UTF-8.
  }
  return 'application/octet-stream';
}

function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = join(folder, entry.name);
    if (entry.isDirectory()) return walk(full);
    return entry.isFile() ? [full] : [];
  });
}

const cString = (text) => JSON.stringify(text); // the paths and types here are plain ASCII

const files = walk(root)
  .map((full) => ({ full, path: '/' + relative(root, full).split(sep).join('/') }))
  .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
if (!files.some((f) => f.path === '/index.html')) {
  console.error(`no index.html in ${root}`);
  process.exit(1);
}
for (const { path } of files) {
  if (!/^[\x21-\x7e]+$/.test(path)) {
    console.error(`asset name outside printable ASCII: ${path}`);
    process.exit(1);
  }
}

let data = '';
let entries = '';
const hashes = [];
files.forEach(({ full, path }, index) => {
  const bytes = readFileSync(full);
  const packed = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
  const lines = [];
  for (let i = 0; i < packed.length; i += 32) {
    lines.push(Array.from(packed.subarray(i, i + 32), (b) => `${b}`).join(','));
  }
  data += `const unsigned char kAsset${index}[] = {\n${lines.join(',\n')}};\n`;
  entries += `    {${cString(path)}, kAsset${index}, sizeof kAsset${index}, ${bytes.length}, ${cString(mediaType(path, bytes))}},\n`;
  if (/\.m?js$/.test(path)) {
    hashes.push(`"'sha256-${createHash('sha256').update(bytes).digest('base64')}'"`);
  }
});

const source = `// Generated from the web interface's production build. Do not edit.
#include "shell/asset_table.h"

namespace tarvo {
namespace {

${data}
const EmbeddedAsset kAssets[] = {
${entries}};

const std::string_view kScriptHashes[] = {
${hashes.map((h) => `    ${h},`).join('\n')}
    ""};

}  // namespace

std::span<const EmbeddedAsset> embedded_asset_table() { return kAssets; }

std::span<const std::string_view> embedded_script_hash_table() {
  return std::span<const std::string_view>(kScriptHashes).first(${hashes.length});
}

}  // namespace tarvo
`;
writeFileSync(output, source);
