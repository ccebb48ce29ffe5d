import { DOCUMENT } from '@angular/common';
import { Injectable, inject } from '@angular/core';

export type ExportRow = Record<string, unknown>;

/** CSV and JSON Lines downloads of table rows. */
@Injectable({ providedIn: 'root' })
export class ExportService {
  private readonly document = inject(DOCUMENT);

  exportCsv(rows: ExportRow[], columns: string[], baseName: string): void {
    this.download(
      csvContent(rows, columns),
      'text/csv;charset=utf-8',
      `${baseName}-${exportStamp(new Date())}.csv`,
    );
  }

  exportJsonl(rows: ExportRow[], baseName: string): void {
    this.download(
      jsonlContent(rows),
      'application/x-ndjson;charset=utf-8',
      `${baseName}-${exportStamp(new Date())}.jsonl`,
    );
  }

  /** Has the browser save data under a file name, through a temporary link. */
  saveBlob(data: Blob, fileName: string): void {
    const address = URL.createObjectURL(data);
    const link = this.document.createElement('a');
    link.href = address;
    link.download = fileName;
    this.document.body.appendChild(link);
    link.click();
    link.remove();
    URL.revokeObjectURL(address);
  }

  private download(content: string, type: string, fileName: string): void {
    this.saveBlob(new Blob([content], { type }), fileName);
  }
}

/** Byte order mark, header, one line per row, final line feed. */
export function csvContent(rows: ExportRow[], columns: string[]): string {
  const header = columns.map(csvEscape).join(',');
  const lines = rows.map((row) =>
    columns.map((column) => csvEscape(formatValue(row[column]))).join(','),
  );
  return `\uFEFF${header}\n${lines.join('\n')}\n`;
}

export function jsonlContent(rows: ExportRow[]): string {
  return rows.map((row) => JSON.stringify(row)).join('\n') + '\n';
}

/** UTC time safe for a file name: 2026-12-15T01-17-05. */
export function exportStamp(now: Date): string {
  return now.toISOString().replace(/[:.]/g, '-').slice(0, 19);
}

function formatValue(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/**
 * A cell a spreadsheet would run as a formula gets a leading "'": audit rows
 * carry text that others wrote. Then the usual quoting.
 */
function csvEscape(value: string): string {
  const inert = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return /[",\n]/.test(inert) ? `"${inert.replace(/"/g, '""')}"` : inert;
}
