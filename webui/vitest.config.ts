import { defineConfig } from 'vitest/config';

// A loaded two-core machine renders a lazy page's first chunk in seconds, not
// milliseconds: the default of 5 s per test is too tight there.
export default defineConfig({
  test: {
    testTimeout: 20_000,
  },
});
