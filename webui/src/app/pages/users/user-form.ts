import { AdminUser } from '../../core/api-types';

/** Something@something.something with no white space or second "@", as typed (no trimming). */
export function isValidEmail(email: string): boolean {
  return /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email);
}

export function filterUsers(users: readonly AdminUser[], search: string): AdminUser[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...users];
  return users.filter(
    (user) =>
      (user.fullName ?? '').toLowerCase().includes(needle) ||
      (user.email ?? '').toLowerCase().includes(needle),
  );
}
