import { RunningApp } from '../fixtures/app';

/** Calls a native command the way the interface does, through the bridge with the run's key. */
export async function ipc<T = unknown>(app: RunningApp, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(`${app.origin}/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${app.key}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const body = await response.text();
  if (response.status !== 200) throw new Error(`${command}: HTTP ${response.status} ${body}`);
  return JSON.parse(body) as T;
}

/** Stores an organisation and its token as the login page does: token first, then the record. */
export async function joinOrg(app: RunningApp, slug: string, name: string, scope: string, token: string) {
  await ipc(app, 'org_save_token', { slug, token });
  await ipc(app, 'org_upsert', {
    meta: {
      org_slug: slug,
      org_name: name,
      role: 'OWNER',
      full_name: 'Ana Pérez',
      scope,
      added_at: '2026-12-01T10:00:00Z',
      requires_reauth: false,
    },
  });
}

/** The skills platform's identity answer for a token scope. */
export function identity(scope: string, fullName = 'Ana Pérez') {
  return {
    fullName,
    email: 'ana@example.com',
    token: { scope },
    orgs: [{ slug: 'acme', name: 'Acme Corp', role: 'OWNER' }],
  };
}
