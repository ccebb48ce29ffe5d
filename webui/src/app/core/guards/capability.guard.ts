import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';

import { NotifyService } from '../notify.service';
import { CAPABILITY_CHECKS, PermissionsService } from '../permissions.service';

/**
 * Refuses a route whose `capability` check fails for the loaded identity,
 * once an identity request under way has ended.
 * Without an identity the route passes: the platform itself still refuses
 * what the token may not do.
 */
export const capabilityGuard: CanActivateFn = async (route) => {
  const permissions = inject(PermissionsService);
  const notify = inject(NotifyService);
  const router = inject(Router);
  // The first screen does not wait for the identity; a page that needs it does.
  await permissions.settled();
  const name: unknown = route.data?.['capability'];
  const check =
    typeof name === 'string' && Object.hasOwn(CAPABILITY_CHECKS, name)
      ? CAPABILITY_CHECKS[name]
      : null;
  if (!check || permissions.me() === null || check(permissions)) return true;
  notify.warning('Sin permisos para acceder a esta sección');
  return router.parseUrl('/mis-orgs');
};
