import { isValidSlug, slugFromName } from './org-slug';

describe('slugFromName', () => {
  it.each([
    ['Órbita Ñandú 2', 'orbita-nandu-2'],
    ['Acme Corp', 'acme-corp'],
    ['  --Hola,   Mundo!!-- ', 'hola-mundo'],
    ['Ça va été', 'ca-va-ete'],
    ['日本 Labs', 'labs'],
    ['ÆON', 'on'],
    ['', ''],
    ['!!!', ''],
  ])('%j → %j', (name, slug) => {
    expect(slugFromName(name)).toBe(slug);
  });
});

describe('isValidSlug', () => {
  const fifty = 'a' + 'b'.repeat(48) + '9';
  it.each([
    ['abc', true],
    ['a--b', true],
    [fifty, true],
    ['ab', false],
    [fifty + 'x', false],
    ['-ab', false],
    ['ab-', false],
    ['1ab', false],
    ['Ab', false],
    ['a_b', false],
    ['a b', false],
    ['', false],
  ])('%s is valid: %s', (slug, valid) => {
    expect(isValidSlug(slug)).toBe(valid);
  });

  it('the 50-character slug really has 50 characters', () => {
    expect(fifty.length).toBe(50);
  });
});
