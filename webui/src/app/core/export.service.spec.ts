import { TestBed } from '@angular/core/testing';

import { ExportService, csvContent, exportStamp, jsonlContent } from './export.service';

describe('ExportService', () => {
  it('csvContent of no rows is the byte order mark, the header and two line feeds', () => {
    expect(csvContent([], ['id', 'email'])).toBe('\uFEFFid,email\n\n');
  });

  it('csvContent quotes only values with a double quote, a comma or a line feed', () => {
    const rows = [
      { a: 'say "hi", bob', b: 'plain', c: 'two\nlines' },
      { a: 'cr\ralone', b: null, c: undefined },
      { a: { k: [1, 2] }, b: 42, c: false },
      { a: ['x', 'y'], b: 'x"y' },
    ];
    expect(csvContent(rows, ['a', 'b', 'c'])).toBe(
      '\uFEFFa,b,c\n' +
        '"say ""hi"", bob",plain,"two\nlines"\n' +
        'cr\ralone,,\n' +
        '"{""k"":[1,2]}",42,false\n' +
        '"[""x"",""y""]","x""y",\n',
    );
  });

  it.each<[string, unknown, string]>([
    ['a formula', '=HYPERLINK("http://x")', '"\'=HYPERLINK(""http://x"")"'],
    ['a plus sign', '+1+1', "'+1+1"],
    ['a minus sign', '-2+3', "'-2+3"],
    ['a negative number', -5, "'-5"],
    ['an at sign', '@SUM(A1)', "'@SUM(A1)"],
    ['a tab', '\t=1', "'\t=1"],
    ['a carriage return', '\r=1', "'\r=1"],
    ['a comma after the sign', '=1,2', `"'=1,2"`],
    ['a sign later in the text', 'a=b-c', 'a=b-c'],
    ['an e-mail', 'ana@example.com', 'ana@example.com'],
    ['an object', { '=': 1 }, '"{""="":1}"'],
  ])('csvContent keeps a cell starting with %s from running as a formula', (_, value, cell) => {
    expect(csvContent([{ v: value }], ['v'])).toBe(`\uFEFFv\n${cell}\n`);
  });

  it('csvContent escapes the header keys too', () => {
    expect(csvContent([], ['a,b'])).toBe('\uFEFF"a,b"\n\n');
  });

  it('jsonlContent writes one compact object per line and a final line feed', () => {
    expect(jsonlContent([])).toBe('\n');
    expect(jsonlContent([{ a: 1, b: { c: 'x' } }, { a: 2 }])).toBe(
      '{"a":1,"b":{"c":"x"}}\n{"a":2}\n',
    );
  });

  it('stamps file names with the UTC time, safe for file names', () => {
    expect(exportStamp(new Date(Date.UTC(2026, 11, 15, 1, 17, 5, 123)))).toBe(
      '2026-12-15T01-17-05',
    );
  });

  it('downloads through a temporary link that it removes and releases', async () => {
    const created: Blob[] = [];
    const createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return 'blob:export-1';
    });
    const revokeObjectURL = vi.fn();
    const saved = { createObjectURL: URL.createObjectURL, revokeObjectURL: URL.revokeObjectURL };
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    const clicked: Array<{ href: string; download: string; attached: boolean }> = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push({
        href: this.href,
        download: this.download,
        attached: document.body.contains(this),
      });
    });
    vi.useFakeTimers({ now: new Date(Date.UTC(2026, 11, 15, 1, 17, 5)) });
    try {
      TestBed.inject(ExportService).exportCsv([{ id: 1 }], ['id'], 'users');
      TestBed.inject(ExportService).exportJsonl([{ id: 1 }], 'audit');
    } finally {
      vi.useRealTimers();
      click.mockRestore();
      Object.assign(URL, saved);
    }

    expect(clicked).toEqual([
      { href: 'blob:export-1', download: 'users-2026-12-15T01-17-05.csv', attached: true },
      { href: 'blob:export-1', download: 'audit-2026-12-15T01-17-05.jsonl', attached: true },
    ]);
    expect(document.querySelectorAll('a[download]').length).toBe(0);
    expect(revokeObjectURL).toHaveBeenCalledTimes(2);
    expect(created[0].type).toBe('text/csv;charset=utf-8');
    const bytes = new Uint8Array(await created[0].arrayBuffer());
    expect([...bytes]).toEqual([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('id\n1\n')]);
    expect(created[1].type).toBe('application/x-ndjson;charset=utf-8');
  });
});
