// Turns what a test command printed into a TestRunResult: a Playwright JSON
// report when the output is one JSON value, else a one-entry summary made from
// the exit status and the end of the output.
//
// Playwright keeps a test's outcome, duration and error in its `results`
// (one per attempt), while the test's own `status` tells "expected",
// "unexpected", "flaky" or "skipped". A test without `results` is read from
// its own `status`, `duration` and `error`.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "workbench/test_run_result.h"

namespace tarvo {

// One entry per spec, depth-first (a suite's own specs before its nested
// suites). Never fails: missing or mistyped keys read as absent.
TestRunResult parse_playwright_report(const Json& report, uint64_t duration_ms);
void collect_playwright_specs(const Json& suite, std::vector<TestCase>& tests);

// One entry "Test suite": passed, or failed with the last five output lines.
TestRunResult fallback_test_report(std::string_view output, uint64_t duration_ms, bool succeeded);

}  // namespace tarvo
