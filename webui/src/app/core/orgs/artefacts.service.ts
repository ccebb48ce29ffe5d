import { Injectable, inject } from '@angular/core';

import { NativeBridgeService } from '../native-bridge.service';
import { ArtefactFile, ArtefactScan } from './records';

/** The user's own Claude Code artefacts on this machine, as the native side reads them. */
@Injectable({ providedIn: 'root' })
export class ArtefactsService {
  private readonly bridge = inject(NativeBridgeService);

  /** Only the desktop app can read the local artefacts. */
  get available(): boolean {
    return this.bridge.isDesktop;
  }

  scan(): Promise<ArtefactScan> {
    return this.bridge.invoke('scan_local_claude');
  }

  readFiles(category: string, name: string): Promise<ArtefactFile[]> {
    return this.bridge.invoke('read_artefact_files', { category, name });
  }
}
