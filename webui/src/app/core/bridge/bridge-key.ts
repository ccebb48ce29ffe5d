import { InjectionToken } from '@angular/core';

/**
 * The per-run key that authorises calls to the native side. The window injects
 * it as a global before any page script runs; in serve mode it arrives in the
 * address fragment (never sent to the server), moves to session storage and is
 * removed from the address bar. Without one the interface runs as in a plain
 * browser.
 */

/** The global that the window's start-up script defines. */
export const INJECTED_BRIDGE_GLOBAL = '__TARVO_BRIDGE__';
/** Session storage entry that keeps the key across reloads of the tab. */
export const BRIDGE_KEY_STORAGE = 'tarvo_bridge_key';

const KEY_PATTERN = /^[0-9a-f]{64}$/;

interface InjectedBridge {
  key?: unknown;
}

/**
 * Takes the key from wherever this run provides it and leaves no trace of it in
 * the address. Call once before the router reads the address.
 */
export function captureBridgeKey(win: Window): string | null {
  const injected = (win as unknown as Record<string, InjectedBridge | undefined>)[INJECTED_BRIDGE_GLOBAL];
  if (injected && typeof injected.key === 'string' && KEY_PATTERN.test(injected.key)) {
    return injected.key;
  }

  const fromFragment = keyFromFragment(win.location.hash);
  if (fromFragment !== undefined) {
    // The fragment is consumed whether or not it held a usable key.
    win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
    if (fromFragment !== null) {
      storage(win)?.setItem(BRIDGE_KEY_STORAGE, fromFragment);
      return fromFragment;
    }
  }

  const stored = storage(win)?.getItem(BRIDGE_KEY_STORAGE) ?? null;
  return stored !== null && KEY_PATTERN.test(stored) ? stored : null;
}

/** undefined: the fragment names no key; null: it names one that is malformed. */
function keyFromFragment(hash: string): string | null | undefined {
  const params = new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
  const key = params.get('key');
  if (key === null) return undefined;
  return KEY_PATTERN.test(key) ? key : null;
}

function storage(win: Window): Storage | null {
  try {
    return win.sessionStorage;
  } catch {
    return null;
  }
}

/** The key of this run, or null outside the desktop app. */
export const BRIDGE_KEY = new InjectionToken<string | null>('BRIDGE_KEY', {
  providedIn: 'root',
  factory: () => (typeof window === 'undefined' ? null : captureBridgeKey(window)),
});
