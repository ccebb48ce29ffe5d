import { inject } from '@angular/core';

import { BackendUrlService } from './backend-url.service';

import { listenForDownloads } from './download-notices';
import { NativeBridgeService } from './native-bridge.service';
import { NotifyService } from './notify.service';
import { OrgStore } from './org-store';
import { PermissionsService } from './permissions.service';
import { ThemeService } from './theme.service';

/**
 * Runs once before the first screen: the stored theme is applied, the
 * platform origin chosen at start is taken and the stored organisations are
 * read. The identity behind an active token is asked for without waiting: the
 * shell shows at once and fills it in when it comes.
 */
export function startInterface(): Promise<void> {
  const store = inject(OrgStore);
  inject(ThemeService);
  const permissions = inject(PermissionsService);
  const notify = inject(NotifyService);
  const bridge = inject(NativeBridgeService);
  const backend = inject(BackendUrlService);
  listenForDownloads(notify);
  return (async () => {
    if (bridge.isDesktop) {
      try {
        const chosen = await bridge.invoke('get_platform_url');
        if (chosen) backend.setUrl(chosen);
      } catch {
        // An older native side without the command: the page keeps its origin.
      }
    }
    try {
      await store.load();
    } catch (error) {
      // A damaged organisations file: start logged out and say why.
      console.error(error);
      notify.error(`No se pudieron leer las organizaciones guardadas: ${String(error)}`);
      return;
    }
    // A failure stores no identity; the error interceptor has already reacted to its status.
    if (store.activeToken()) void permissions.load();
  })();
}
