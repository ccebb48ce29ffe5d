import { Injectable, inject } from '@angular/core';

import { NativeBridgeService } from './native-bridge.service';

/**
 * Writes and deletes the Jira secrets in the operating system's credential
 * store. It offers no read: a secret goes from the form to the store and
 * never comes back into the interface.
 */
@Injectable({ providedIn: 'root' })
export class SecureStorageService {
  private readonly bridge = inject(NativeBridgeService);

  async saveCredential(key: string, value: string): Promise<void> {
    await this.bridge.invoke('secure_save_credential', { key, value });
  }

  /** Resolves also when there was no such entry. */
  async deleteCredential(key: string): Promise<void> {
    await this.bridge.invoke('secure_delete_credential', { key });
  }
}
