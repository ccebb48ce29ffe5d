import { NotifyService } from './notify.service';

/** What the desktop window tells the page when a download it started has ended. */
export interface DownloadOutcome {
  ok: boolean;
  name?: string;
  path?: string;
  error?: string;
}

export const DOWNLOAD_EVENT = 'tarvo-download';

/**
 * Turns the window's download outcomes into toasts: where the file was saved,
 * or why it was not. A plain browser shows its own download UI and sends none.
 */
export function listenForDownloads(
  notify: NotifyService,
  target: EventTarget = window,
): () => void {
  const listener = (event: Event) => {
    const outcome = (event as CustomEvent<DownloadOutcome | null>).detail;
    if (!outcome) return;
    const name = outcome.name ?? '';
    if (outcome.ok) notify.info(`Descargado: ${outcome.path ?? name}`);
    else notify.error(`No se pudo guardar ${name}: ${outcome.error ?? 'error desconocido'}`);
  };
  target.addEventListener(DOWNLOAD_EVENT, listener);
  return () => target.removeEventListener(DOWNLOAD_EVENT, listener);
}
