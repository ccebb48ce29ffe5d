// Reads a Playwright JSON report as the test-run command does (bytes to text,
// parse, walk) and prints the best time of N runs; beside it, the best time of
// the parse alone, and how far the first parse raised the process's peak
// resident memory above the text alone.
// Usage: bench_playwright_report REPORT.json [RUNS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"
#include "workbench/test_runs.h"

namespace {

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPORT.json [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::stoi(argv[2]) : 10;
  auto bytes = tarvo::read_file_bytes(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  const std::string text = tarvo::bytes_to_text_lossy(*bytes);
  std::string().swap(*bytes);
  const long before = peak_rss_kb();
  if (!tarvo::parse_json(text)) return 1;
  const double parse_growth_mb = static_cast<double>(peak_rss_kb() - before) / 1024;

  double best = 1e300;
  tarvo::TestRunResult result;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto read = tarvo::read_file_bytes(argv[1]);
    if (!read) return 1;
    result = tarvo::read_test_output(tarvo::bytes_to_text_lossy(*read), 0, false);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  double parse_best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!tarvo::parse_json(text)) return 1;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    parse_best = std::min(parse_best, elapsed.count());
  }
  std::printf("{\"best_ms\":%.2f,\"parse_ms\":%.2f,\"report_mb\":%.1f,\"parse_peak_rss_growth_mb\":%.1f,"
              "\"total\":%llu,\"passed\":%llu,\"failed\":%llu,\"skipped\":%llu}\n",
              best, parse_best, static_cast<double>(text.size()) / (1 << 20), parse_growth_mb,
              static_cast<unsigned long long>(result.total), static_cast<unsigned long long>(result.passed),
              static_cast<unsigned long long>(result.failed), static_cast<unsigned long long>(result.skipped));
  return 0;
}
