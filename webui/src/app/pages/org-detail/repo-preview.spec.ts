import {
  BINARY_CONTENT,
  NO_CONTENT,
  blobPreviewText,
  humanSize,
  lastSegment,
} from './repo-preview';

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
const utf8 = (text: string) => b64([...new TextEncoder().encode(text)]);

describe('humanSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [3 * 1024 * 1024, '3.0 MB'],
  ])('%i bytes → %s', (bytes, text) => {
    expect(humanSize(bytes)).toBe(text);
  });
});

describe('lastSegment', () => {
  it.each([
    ['skills/code-review/SKILL.md', 'SKILL.md'],
    ['README.md', 'README.md'],
    ['docs/guides/', 'guides'],
    ['docs/a #b.md', 'a #b.md'],
  ])('%s → %s', (path, name) => {
    expect(lastSegment(path)).toBe(name);
  });
});

describe('blobPreviewText', () => {
  it.each<[string, unknown, string]>([
    ['UTF-8 text', { encoding: 'base64', contentBase64: utf8('# Hola ñandú\n') }, '# Hola ñandú\n'],
    [
      'markup, kept as text',
      { encoding: 'base64', contentBase64: utf8('<img src=x onerror=alert(1)>') },
      '<img src=x onerror=alert(1)>',
    ],
    [
      'base64 broken over lines',
      { encoding: 'base64', contentBase64: utf8('abcdef').replace(/(.{4})/, '$1\n') },
      'abcdef',
    ],
    [
      'a PNG header',
      { encoding: 'base64', contentBase64: b64([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) },
      BINARY_CONTENT,
    ],
    [
      'a NUL byte in ASCII',
      { encoding: 'base64', contentBase64: b64([0x61, 0x00, 0x62]) },
      BINARY_CONTENT,
    ],
    ['text that is not base64', { encoding: 'base64', contentBase64: '***' }, BINARY_CONTENT],
    ['an empty content', { encoding: 'base64', contentBase64: '' }, NO_CONTENT],
    ['another encoding', { encoding: 'utf-8', contentBase64: utf8('x') }, NO_CONTENT],
    ['no answer', null, NO_CONTENT],
  ])('%s', (_, blob, text) => {
    expect(blobPreviewText(blob as never)).toBe(text);
  });
});
