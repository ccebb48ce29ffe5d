/**
 * True when version `a` is newer than `b` by its first three dot-separated
 * numbers (a missing one counts as 0). A part that is not a number decides
 * nothing, so the comparison moves on to the next one.
 */
export function semverGt(a: string, b: string): boolean {
  const left = a.split('.').map(Number);
  const right = b.split('.').map(Number);
  for (let i = 0; i < 3; i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x > y) return true;
    if (x < y) return false;
  }
  return false;
}
