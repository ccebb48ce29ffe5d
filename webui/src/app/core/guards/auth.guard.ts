import { inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';

import { OrgStore } from '../org-store';

/** The pages behind the login need an active organisation with a token. */
export const authGuard: CanActivateFn = () =>
  inject(OrgStore).isLoggedIn() ? true : inject(Router).parseUrl('/login');
