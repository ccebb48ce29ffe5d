import { inject } from '@angular/core';

import { listenForDownloads } from './download-notices';
import { NotifyService } from './notify.service';
import { OrgStore } from './org-store';
import { PermissionsService } from './permissions.service';
import { ThemeService } from './theme.service';

/**
 * Runs once before the first screen: the stored theme is applied, the stored
 * organisations are read and, with an active token, the identity behind it.
 */
export function startInterface(): Promise<void> {
  const store = inject(OrgStore);
  inject(ThemeService);
  const permissions = inject(PermissionsService);
  const notify = inject(NotifyService);
  listenForDownloads(notify);
  return (async () => {
    try {
      await store.load();
    } catch (error) {
      // A damaged organisations file: start logged out and say why.
      console.error(error);
      notify.error(`No se pudieron leer las organizaciones guardadas: ${String(error)}`);
      return;
    }
    // A failure stores no identity; the error interceptor has already reacted to its status.
    if (store.activeToken()) await permissions.load();
  })();
}
