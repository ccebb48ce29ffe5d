import { BlobAnswer } from '../../core/api-types';

export const BINARY_CONTENT = '(contenido binario)';
export const NO_CONTENT = '(sin contenido)';
export const BLOB_FAILED = '(error al cargar el blob)';

/** "1023 B", "1.5 KB", "3.0 MB". */
export function humanSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** How deep an entry sits: 0 at the top, one more for each folder above it. */
export function treeDepth(path: string): number {
  return Math.max(0, path.split('/').filter((part) => part !== '').length - 1);
}

export function lastSegment(path: string): string {
  const parts = path.split('/').filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

/**
 * The text a blob shows. Its bytes are read as UTF-8; content that is not
 * valid UTF-8 or holds NUL bytes is binary and is not shown.
 */
export function blobPreviewText(blob: BlobAnswer | null | undefined): string {
  if (!blob || blob.encoding !== 'base64' || !blob.contentBase64) return NO_CONTENT;
  let bytes: Uint8Array;
  try {
    const raw = atob(blob.contentBase64.replace(/\s+/g, ''));
    bytes = Uint8Array.from(raw, (char) => char.charCodeAt(0));
  } catch {
    return BINARY_CONTENT;
  }
  if (bytes.includes(0)) return BINARY_CONTENT;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return BINARY_CONTENT;
  }
}
