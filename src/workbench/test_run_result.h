// The records of a test run, as the test page reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tarvo {

struct TestCase {
  std::string name;
  std::string file;
  std::string status;  // "passed", "failed", "skipped", or another outcome text
  uint64_t duration_ms = 0;
  std::optional<std::string> error;  // left out of the JSON when absent
};

struct TestRunResult {
  uint64_t total = 0;
  uint64_t passed = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  uint64_t duration_ms = 0;  // the whole run, as measured
  std::vector<TestCase> tests;
  bool timed_out = false;
  bool playwright_available = true;
  // Why a run gave no test from a report: the report's own errors and the end
  // of the command's standard error. Left out of the JSON when absent.
  std::optional<std::string> error_output;
};

// Counts the entries by status (exact, case-sensitive); total is their number.
TestRunResult summarise_tests(std::vector<TestCase> tests, uint64_t duration_ms);

Json test_run_result_to_json(const TestRunResult& result);

}  // namespace tarvo
