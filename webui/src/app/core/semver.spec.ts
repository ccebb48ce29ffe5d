import { semverGt } from './semver';

describe('semverGt', () => {
  it.each([
    ['0.4.10', '0.4.8', true],
    ['0.5', '0.4.8', true],
    ['1.0.0-beta', '0.4.8', true],
    ['0.4.8', '0.4.8', false],
    ['0.4.8.1', '0.4.8', false],
    ['0.4.7', '0.4.8', false],
    ['0.4', '0.4.8', false],
    ['0.4.8', '0.4', true],
    ['0.x.9', '0.4.8', true],
    ['0.4.x', '0.4.8', false],
    ['', '0.4.8', false],
    ['10.0.0', '9.99.99', true],
  ])('%s newer than %s: %s', (a, b, expected) => {
    expect(semverGt(a, b)).toBe(expected);
  });
});
