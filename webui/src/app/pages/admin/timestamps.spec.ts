import { formatStamp } from './timestamps';

describe('formatStamp', () => {
  // Built from local parts, so the expectations hold in any time zone.
  const ts = new Date(2026, 0, 5, 7, 3, 9).toISOString();

  it.each([
    ['dd/MM HH:mm', '05/01 07:03'],
    ['dd/MM/yyyy', '05/01/2026'],
    ['HH:mm', '07:03'],
    ['HH:mm:ss', '07:03:09'],
    ['dd MMM', '05 ene'],
  ] as const)('%s gives %s', (pattern, text) => {
    expect(formatStamp(ts, pattern)).toBe(text);
  });

  it('December is "dic"', () => {
    expect(formatStamp(new Date(2026, 11, 31, 23, 59).toISOString(), 'dd MMM')).toBe('31 dic');
  });

  it.each([[undefined], [null], [''], ['not a date']])('%s shows "—"', (value) => {
    expect(formatStamp(value, 'dd/MM/yyyy')).toBe('—');
  });
});
