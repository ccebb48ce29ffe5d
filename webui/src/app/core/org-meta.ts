/** One organisation the user joined, exactly as the native side stores it. */
export interface OrgMeta {
  org_slug: string;
  org_name: string;
  role: string;
  full_name: string;
  scope: string;
  added_at: string;
  requires_reauth: boolean;
}
