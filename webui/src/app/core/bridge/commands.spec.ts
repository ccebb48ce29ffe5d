import { FakeBridge } from '../../testing/fake-bridge';
import { NativeBridgeService } from '../native-bridge.service';

// The checks that matter here are the compiler's: each marked line must stay
// an error, or the build of the tests fails.
describe('the typed command map', () => {
  it('refuses unknown names, missing or ill-typed arguments and misread answers', async () => {
    const fake = new FakeBridge().answer('org_get_token', 'tok').answer('get_session_state', {
      running: false,
    });
    const bridge = fake as unknown as NativeBridgeService;

    // @ts-expect-error: no such command
    await bridge.invoke('org_lsit').catch(() => undefined);
    // @ts-expect-error: `slug` is required
    await bridge.invoke('org_get_token').catch(() => undefined);
    // @ts-expect-error: `slug` is a text
    await bridge.invoke('org_get_token', { slug: 1 }).catch(() => undefined);
    const token = await bridge.invoke('org_get_token', { slug: 'acme' });
    // @ts-expect-error: the token is a text
    const asNumber: number = token;
    const state = await bridge.invoke('get_session_state');

    expect([token, asNumber, state.running]).toEqual(['tok', 'tok', false]);
    expect(fake.commands()).toEqual([
      'org_lsit',
      'org_get_token',
      'org_get_token',
      'org_get_token',
      'get_session_state',
    ]);
  });
});
