// Reads a Playwright JSON report and walks it the way the native side does
// (one entry per spec, depth-first, counted by status); prints the time of
// reading + parsing + walking in milliseconds, best of N runs.
// Usage: node walk-report.js REPORT.json [RUNS]
const fs = require('fs');

function readSpec(spec) {
  const entry = { name: spec.title ?? '', file: spec.file ?? '', status: spec.ok === true ? 'passed' : 'failed', duration: 0 };
  const test = Array.isArray(spec.tests) ? spec.tests[0] : undefined;
  if (!test) return entry;
  const results = Array.isArray(test.results) ? test.results : [];
  const last = results[results.length - 1];
  if (test.status === 'skipped') entry.status = 'skipped';
  else if (test.status === 'expected' || test.status === 'flaky') entry.status = 'passed';
  else if (last && typeof last.status === 'string') entry.status = last.status;
  for (const r of results) if (Number.isInteger(r.duration) && r.duration >= 0) entry.duration += r.duration;
  if (last && last.error && typeof last.error.message === 'string' && entry.status !== 'passed') entry.error = last.error.message;
  return entry;
}

function walk(report) {
  const tests = [];
  const pending = Array.isArray(report.suites) ? [...report.suites].reverse() : [];
  while (pending.length) {
    const suite = pending.pop();
    if (Array.isArray(suite.specs)) for (const spec of suite.specs) tests.push(readSpec(spec));
    if (Array.isArray(suite.suites)) for (let i = suite.suites.length - 1; i >= 0; i--) pending.push(suite.suites[i]);
  }
  let passed = 0, failed = 0, skipped = 0;
  for (const t of tests) { if (t.status === 'passed') passed++; if (t.status === 'failed') failed++; if (t.status === 'skipped') skipped++; }
  return { total: tests.length, passed, failed, skipped };
}

const file = process.argv[2];
const runs = Number(process.argv[3] || 10);
let best = Infinity, summary;
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  summary = walk(JSON.parse(fs.readFileSync(file, 'utf8')));
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
}
console.log(JSON.stringify({ best_ms: Number(best.toFixed(2)), ...summary }));
