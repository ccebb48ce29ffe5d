/** The skills platform's answer to GET /api/v1/me, as far as the interface reads it. */
export interface Identity {
  fullName: string;
  email: string;
  token?: { scope?: string | null } | null;
  orgs?: IdentityOrg[] | null;
}

export interface IdentityOrg {
  slug: string;
  name: string;
  role?: string | null;
}
