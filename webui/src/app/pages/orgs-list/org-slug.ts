/** The slug a name suggests: lower case, accents dropped, runs of other characters as one "-". */
export function slugFromName(name: string): string {
  return name
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/** 3 to 50 characters of a-z, 0-9 and "-", starting with a letter and ending with a letter or digit. */
export function isValidSlug(slug: string): boolean {
  return /^[a-z][a-z0-9-]{1,48}[a-z0-9]$/.test(slug);
}
