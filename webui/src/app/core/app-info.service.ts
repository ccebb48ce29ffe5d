import { ErrorHandler, Injectable, inject, signal } from '@angular/core';

import { DEFAULT_REST_ORIGIN } from './backend-url.service';
import { NativeBridgeService } from './native-bridge.service';
import { semverGt } from './semver';

/** The update manifest's address and the download it points to live on the platform's web origin. */
const MANIFEST_PATH = '/downloads/latest.json';
const DOWNLOAD_PATH = '/downloads/';

/** The running client's version and whether the platform publishes a newer one. */
@Injectable({ providedIn: 'root' })
export class AppInfoService {
  private readonly bridge = inject(NativeBridgeService);
  private readonly errors = inject(ErrorHandler);
  private readonly webOrigin = inject(DEFAULT_REST_ORIGIN);

  private readonly runningVersion = signal('...');
  private readonly newerVersion = signal<{ version: string } | null>(null);

  /** The running version, "..." until the native side answers. */
  readonly version = this.runningVersion.asReadonly();
  /** The published version when it is newer than the running one. */
  readonly updateAvailable = this.newerVersion.asReadonly();
  readonly downloadUrl = this.webOrigin + DOWNLOAD_PATH;

  /** Reads the version; outside the desktop app this fails and the error goes to the console. */
  async loadVersion(): Promise<void> {
    try {
      this.runningVersion.set(await this.bridge.invoke('plugin:app|version'));
    } catch (error) {
      this.errors.handleError(error);
    }
  }

  /** Compares the running version with the published one; any failure ends the check silently. */
  async checkForUpdates(): Promise<void> {
    try {
      const running = await this.bridge.invoke('plugin:app|version');
      // Plain fetch: no interceptor, no token, no loading bar.
      const response = await fetch(this.webOrigin + MANIFEST_PATH);
      if (!response.ok) return;
      const manifest: unknown = await response.json();
      const remote = String((manifest as { version?: unknown } | null)?.version ?? '');
      if (remote !== '' && semverGt(remote, running)) this.newerVersion.set({ version: remote });
    } catch {
      // No desktop bridge, no network or no manifest: no banner.
    }
  }
}
