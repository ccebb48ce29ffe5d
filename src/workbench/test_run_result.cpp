/*
 * Builds and serialises the record of a test run. summarise_tests takes a list of cases and
 * derives the totals, and test_run_result_to_json writes a finished record as JSON without
 * recounting.
 */
#include "workbench/test_run_result.h"

namespace tarvo {

TestRunResult summarise_tests(std::vector<TestCase> tests, uint64_t duration_ms) {
  TestRunResult result;
  result.total = tests.size();
  // A status outside these three counts in no bucket but still in total: "passed", "failed" and
  // "flaky" give total 3, passed 1, failed 1, skipped 0.
  for (const auto& test : tests) {
    if (test.status == "passed") ++result.passed;
    if (test.status == "failed") ++result.failed;
    if (test.status == "skipped") ++result.skipped;
  }
  result.duration_ms = duration_ms;
  // Moved last, since the counting above still needs the list.
  result.tests = std::move(tests);
  return result;
}

Json test_run_result_to_json(const TestRunResult& result) {
  Json tests = Json::array();
  for (const auto& test : result.tests) {
    Json entry = Json::object();
    entry["name"] = test.name;
    entry["file"] = test.file;
    entry["status"] = test.status;
    entry["duration_ms"] = test.duration_ms;
    if (test.error) entry["error"] = *test.error;
    tests.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["total"] = result.total;
  out["passed"] = result.passed;
  out["failed"] = result.failed;
  out["skipped"] = result.skipped;
  out["duration_ms"] = result.duration_ms;
  out["tests"] = std::move(tests);
  out["timed_out"] = result.timed_out;
  out["playwright_available"] = result.playwright_available;
  if (result.error_output) out["error_output"] = *result.error_output;
  return out;
}

}  // namespace tarvo
