// Turns what a test command printed into a TestRunResult: a Playwright JSON
// report when the output is one JSON value, else a one-entry summary made from
// the exit status and the end of the output.
//
// Playwright keeps a test's outcome, duration and error in its `results`
// (one per attempt), while the test's own `status` tells "expected",
// "unexpected", "flaky" or "skipped". An attempt that timed out or was
// interrupted is a failure. A test without results (none run, or a report
// of the older form) is read from its own `status`, `duration` and `error`. Every test of a spec is an entry
// of its own: a spec holds one test per project (browser) it ran in.
//
// Reports run to megabytes, so they are read in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_document.h"
#include "workbench/test_run_result.h"

namespace tarvo {

// One entry per test of each spec (one for a spec without tests), depth-first
// (a suite's own specs before its nested suites). Never fails: missing or
// mistyped keys read as absent.
TestRunResult parse_playwright_report(JsonView report, uint64_t duration_ms);
void collect_playwright_specs(JsonView suite, std::vector<TestCase>& tests);

// One entry "Test suite": passed, or failed with the last five output lines.
TestRunResult fallback_test_report(std::string_view output, uint64_t duration_ms, bool succeeded);

// Output that opens like a report (its first non-blank character is "{").
bool begins_as_json_report(std::string_view output);
// A failed run whose report cannot be read (Playwright cuts a piped report
// short at times): one failed entry "Test suite" naming the parse error.
TestRunResult unreadable_report(std::string_view output, uint64_t duration_ms);
// The messages of the report's own "errors" (no tests found, a broken
// config), one per line; empty when there are none.
std::string report_errors(JsonView report);
// The last `count` lines of the output joined with "\n".
std::string last_lines(std::string_view output, size_t count);
// The text without its terminal colour and cursor escapes.
std::string plain_text(const std::string& text);

// The report in `text`, or none when the text is not exactly one JSON value
// (white space around it aside).
std::optional<TestRunResult> parse_playwright_report_text(std::string_view text, uint64_t duration_ms);

}  // namespace tarvo
