// Reads a Playwright JSON report as the test-run command does (bytes to text,
// parse, walk) and prints the best time of N runs.
// Usage: bench_playwright_report REPORT.json [RUNS]
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "workbench/test_runs.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPORT.json [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::stoi(argv[2]) : 10;
  double best = 1e300;
  tarvo::TestRunResult result;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto bytes = tarvo::read_file_bytes(argv[1]);
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.error().c_str());
      return 1;
    }
    result = tarvo::read_test_output(tarvo::bytes_to_text_lossy(*bytes), 0, false);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  std::printf("{\"best_ms\":%.2f,\"total\":%llu,\"passed\":%llu,\"failed\":%llu,\"skipped\":%llu}\n", best,
              static_cast<unsigned long long>(result.total), static_cast<unsigned long long>(result.passed),
              static_cast<unsigned long long>(result.failed), static_cast<unsigned long long>(result.skipped));
  return 0;
}
