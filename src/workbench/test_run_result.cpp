#include "workbench/test_run_result.h"

namespace tarvo {

TestRunResult summarise_tests(std::vector<TestCase> tests, uint64_t duration_ms) {
  TestRunResult result;
  result.total = tests.size();
  for (const auto& test : tests) {
    if (test.status == "passed") ++result.passed;
    if (test.status == "failed") ++result.failed;
    if (test.status == "skipped") ++result.skipped;
  }
  result.duration_ms = duration_ms;
  result.tests = std::move(tests);
  return result;
}

const JsonFields<TestCase>& json_fields_for(const TestCase*) {
  static const JsonFields<TestCase> fields("TestCase", {
      json_field("name", &TestCase::name),
      json_field("file", &TestCase::file),
      json_field("status", &TestCase::status),
      json_field("duration_ms", &TestCase::duration_ms),
      json_optional_field("error", &TestCase::error),
  });
  return fields;
}

const JsonFields<TestRunResult>& json_fields_for(const TestRunResult*) {
  static const JsonFields<TestRunResult> fields(
      "TestRunResult", {
                           json_field("total", &TestRunResult::total),
                           json_field("passed", &TestRunResult::passed),
                           json_field("failed", &TestRunResult::failed),
                           json_field("skipped", &TestRunResult::skipped),
                           json_field("duration_ms", &TestRunResult::duration_ms),
                           json_field("tests", &TestRunResult::tests),
                           json_field("timed_out", &TestRunResult::timed_out),
                           json_field("playwright_available", &TestRunResult::playwright_available),
                           json_optional_field("error_output", &TestRunResult::error_output),
                       });
  return fields;
}

}  // namespace tarvo
