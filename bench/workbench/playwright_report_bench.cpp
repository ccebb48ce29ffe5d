// Reads a Playwright JSON report as the test-run command does (bytes to text,
// parse, walk) and prints the best time of N runs; beside it, the best time of
// the in-place reader's parse alone and of the general reader's parse of the
// same text, which tell whether the in-place reader earns its keep.
// Usage: bench_playwright_report REPORT.json [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/json_document.h"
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
  const std::string text = tarvo::bytes_to_text_lossy(*tarvo::read_file_bytes(argv[1]));
  const auto best_of = [&](auto parse) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!parse()) std::exit(1);
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      fastest = std::min(fastest, elapsed.count());
    }
    return fastest;
  };
  const double in_place = best_of([&] { return tarvo::JsonDocument::parse(text).has_value(); });
  const double general = best_of([&] { return tarvo::parse_json(text).ok(); });
  std::printf("{\"best_ms\":%.2f,\"parse_in_place_ms\":%.2f,\"parse_general_ms\":%.2f,\"total\":%llu,\"passed\":%llu,\"failed\":%llu,\"skipped\":%llu}\n", best,
              in_place, general,
              static_cast<unsigned long long>(result.total), static_cast<unsigned long long>(result.passed),
              static_cast<unsigned long long>(result.failed), static_cast<unsigned long long>(result.skipped));
  return 0;
}
