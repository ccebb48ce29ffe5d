import { greeting } from './greeting';

describe('greeting', () => {
  it.each([
    ['Ana Pérez', 0, 'Buenos días, Ana'],
    ['Ana Pérez', 11, 'Buenos días, Ana'],
    ['Ana Pérez', 12, 'Buenas tardes, Ana'],
    ['Ana Pérez', 19, 'Buenas tardes, Ana'],
    ['Ana Pérez', 20, 'Buenas noches, Ana'],
    ['Ana Pérez', 23, 'Buenas noches, Ana'],
    ['  Luis\tGómez ', 9, 'Buenos días, Luis'],
    ['', 9, 'Buenos días, admin'],
    ['   ', 13, 'Buenas tardes, admin'],
    [null, 21, 'Buenas noches, admin'],
  ])('%j at %i:00 → %s', (name, hour, text) => {
    expect(greeting(name, hour)).toBe(text);
  });
});
