import { AdminUser } from '../../core/api-types';
import { filterUsers, isValidEmail } from './user-form';

describe('isValidEmail', () => {
  it.each([
    ['ana@example.com', true],
    ['a@b.c', true],
    ['ana.perez+tag@mail.example.co', true],
    [' ana@example.com', false],
    ['ana@example.com ', false],
    ['ana@example', false],
    ['ana@.com', false],
    ['ana@example.', false],
    ['@example.com', false],
    ['ana@@example.com', false],
    ['an a@example.com', false],
    ['', false],
  ])('%j is valid: %s', (email, valid) => {
    expect(isValidEmail(email)).toBe(valid);
  });
});

describe('filterUsers', () => {
  const users: AdminUser[] = [
    { id: 'u1', email: 'ana@example.com', fullName: 'Ana Pérez', createdAt: '' },
    { id: 'u2', email: 'luis@corp.io', fullName: 'Luis Gómez', createdAt: '' },
  ];
  it.each([
    ['', ['u1', 'u2']],
    ['  ', ['u1', 'u2']],
    ['PÉREZ', ['u1']],
    ['corp.io', ['u2']],
    ['u1', []],
  ])('%j keeps %j', (search, ids) => {
    expect(filterUsers(users, search).map((u) => u.id)).toEqual(ids);
  });
});
