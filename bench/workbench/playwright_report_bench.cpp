// Reads a Playwright JSON report as the test-run command does (bytes to text,
// parse, walk) and prints the best time of N runs; beside it, the best time of
// the in-place reader's parse alone and of the general reader's parse of the
// same text, which tell whether the in-place reader earns its keep.
// With a reader named (in_place or general), only that reader parses the
// report, once, and the figure is its time and how far it raised the
// process's peak resident memory above the text alone; one process per reader,
// so neither inherits the other's peak.
// Usage: bench_playwright_report REPORT.json [RUNS] [in_place|general]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/json_document.h"
#include "platform/text.h"
#include "workbench/test_runs.h"

namespace {

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int one_reader(const char* path, const std::string& reader) {
  if (reader != "in_place" && reader != "general") {
    std::fprintf(stderr, "unknown reader %s\n", reader.c_str());
    return 2;
  }
  auto bytes = tarvo::read_file_bytes(path);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  const std::string text = tarvo::bytes_to_text_lossy(*bytes);
  std::string().swap(*bytes);
  const long before = peak_rss_kb();
  const auto start = std::chrono::steady_clock::now();
  const bool parsed = reader == "in_place" ? tarvo::JsonDocument::parse(text).has_value() : tarvo::parse_json(text).ok();
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (!parsed) return 1;
  std::printf("{\"reader\":\"%s\",\"report_mb\":%.1f,\"parse_ms\":%.2f,\"peak_rss_growth_mb\":%.1f}\n", reader.c_str(),
              static_cast<double>(text.size()) / (1 << 20), elapsed.count(),
              static_cast<double>(peak_rss_kb() - before) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPORT.json [RUNS] [in_place|general]\n", argv[0]);
    return 2;
  }
  if (argc > 3) return one_reader(argv[1], argv[3]);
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
