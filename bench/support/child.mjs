// Child processes of the page benchmarks: the app in serve mode and the fakes.
import { createInterface } from 'node:readline';

// The first line of the child's standard output that matches `pattern`.
export function waitForLine(child, pattern) {
  return new Promise((resolveLine, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = line.match(pattern);
      if (match) resolveLine(match);
    });
    child.on('exit', (code) => reject(new Error(`ended (${code}) before its start line`)));
  });
}

// Ends the child with SIGTERM and waits for it; nothing when it has ended.
export async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
}
