import { hostOf } from './server-host';

describe('hostOf', () => {
  it.each([
    ['https://vantro.morvel.com', 'vantro.morvel.com'],
    ['http://127.0.0.1:8123', '127.0.0.1:8123'],
    ['https://skills.example.com/', 'skills.example.com'],
    ['not an origin', 'not an origin'],
  ])('%s → %s', (origin, host) => {
    expect(hostOf(origin)).toBe(host);
  });
});
