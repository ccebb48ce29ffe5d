import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

/** Writes files below a folder, creating their parents. */
export function writeFiles(root: string, files: Record<string, string>) {
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), content);
  }
}

export function readText(path: string): string {
  return readFileSync(path, 'utf8');
}

/** An organisation archive as the platform serves it: a gzip-compressed tar of these files, base64. */
export function archiveBase64(files: Record<string, string>): string {
  const folder = mkdtempSync(join(tmpdir(), 'tarvo-archive-'));
  try {
    writeFiles(join(folder, 'content'), files);
    const archive = join(folder, 'org.tar.gz');
    execFileSync('tar', ['-czf', archive, '-C', join(folder, 'content'), ...Object.keys(files)]);
    return readFileSync(archive).toString('base64');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
