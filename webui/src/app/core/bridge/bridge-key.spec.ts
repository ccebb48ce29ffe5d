import { BRIDGE_KEY_STORAGE, INJECTED_BRIDGE_GLOBAL, captureBridgeKey } from './bridge-key';

const KEY = 'ab'.repeat(32);
const OTHER = 'cd'.repeat(32);

describe('captureBridgeKey', () => {
  afterEach(() => {
    sessionStorage.clear();
    delete (window as unknown as Record<string, unknown>)[INJECTED_BRIDGE_GLOBAL];
    history.replaceState(null, '', '/');
  });

  it('moves a key from the address fragment into session storage and out of the address', () => {
    history.replaceState(null, '', `/mis-orgs?x=1#key=${KEY}`);

    expect(captureBridgeKey(window)).toBe(KEY);

    expect(sessionStorage.getItem(BRIDGE_KEY_STORAGE)).toBe(KEY);
    expect(location.hash).toBe('');
    expect(location.pathname + location.search).toBe('/mis-orgs?x=1');
    expect(location.href).not.toContain(KEY);
  });

  it('finds the stored key again after a reload without a fragment', () => {
    history.replaceState(null, '', `/#key=${KEY}`);
    captureBridgeKey(window);
    history.replaceState(null, '', '/issues');

    expect(captureBridgeKey(window)).toBe(KEY);
  });

  it('prefers the key the window injected and leaves storage alone', () => {
    (window as unknown as Record<string, unknown>)[INJECTED_BRIDGE_GLOBAL] = { key: KEY };
    sessionStorage.setItem(BRIDGE_KEY_STORAGE, OTHER);

    expect(captureBridgeKey(window)).toBe(KEY);
    expect(sessionStorage.getItem(BRIDGE_KEY_STORAGE)).toBe(OTHER);
  });

  it('answers null in a plain browser', () => {
    expect(captureBridgeKey(window)).toBeNull();
  });

  it.each([
    ['a short key', '#key=abc'],
    ['a key with other characters', `#key=${'zz'.repeat(32)}`],
  ])('drops %s from the address without using it', (_label, fragment) => {
    history.replaceState(null, '', `/${fragment}`);

    expect(captureBridgeKey(window)).toBeNull();
    expect(location.hash).toBe('');
    expect(sessionStorage.getItem(BRIDGE_KEY_STORAGE)).toBeNull();
  });

  it('leaves a fragment that carries no key untouched', () => {
    history.replaceState(null, '', '/#section');

    expect(captureBridgeKey(window)).toBeNull();
    expect(location.hash).toBe('#section');
  });
});
