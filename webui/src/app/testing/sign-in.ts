import { HttpTestingController } from '@angular/common/http/testing';

import { Identity } from '../core/identity';
import { OrgMeta } from '../core/org-meta';
import { PermissionsService } from '../core/permissions.service';
import { FakeBridge } from './fake-bridge';

/** The native organisations store as `OrgStore.load()` reads it: the list, the active slug, the tokens. */
export function answerOrgReads(
  bridge: FakeBridge,
  orgs: OrgMeta[],
  active: string | null,
  tokens: Record<string, string> = {},
): FakeBridge {
  return bridge
    .answer('org_list', () => orgs)
    .answer('org_get_active', () => active)
    .answer('org_get_token', (args) => {
      const token = tokens[String(args?.['slug'])];
      if (token === undefined) throw 'No matching entry found in secure storage';
      return token;
    });
}

/** Loads the identity through the platform's /me, answered with `identity` (null: a failed request). */
export async function loadIdentity(
  permissions: PermissionsService,
  http: HttpTestingController,
  identity: Identity | null,
): Promise<void> {
  const loaded = permissions.load();
  const request = http.expectOne((r) => r.url.endsWith('/api/v1/me'));
  if (identity) request.flush(identity);
  else request.flush('no', { status: 500, statusText: 'x' });
  await loaded;
}
