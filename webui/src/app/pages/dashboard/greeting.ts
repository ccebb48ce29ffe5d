/** "Buenos días, Ana" by the local hour, with the first word of the full name ("admin" without one). */
export function greeting(fullName: string | null | undefined, hour: number): string {
  const name = (fullName ?? '').trim().split(/\s+/)[0] || 'admin';
  if (hour < 12) return `Buenos días, ${name}`;
  if (hour < 20) return `Buenas tardes, ${name}`;
  return `Buenas noches, ${name}`;
}
