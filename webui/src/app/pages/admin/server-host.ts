/** The skills platform's host name, as the administration pages show it, taken from the REST origin. */
export function hostOf(origin: string): string {
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}
