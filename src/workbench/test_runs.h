// Test runs: the project's test command (by default Playwright with its JSON
// reporter) run in the project folder under a time limit; its standard output
// read as a Playwright report, or summarised from the exit status.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/result.h"
#include "workbench/test_run_result.h"

namespace tarvo {

inline constexpr std::chrono::milliseconds kTestRunLimit{600000};
inline constexpr const char* kDefaultTestCommand = "npx playwright test --reporter=json";
// Room for a large JSON report; a run that prints more keeps the first and
// last halves of it, which then reads as output that is not a report.
inline constexpr OutputBound kTestOutputBound{64 * 1024 * 1024};

// No command given: the default one. A command that cannot be started answers
// a result with `playwright_available` false; a run still going at `limit` is
// killed with everything it started and answers `timed_out`.
// Fails with "Comando vacío" or "Error de proceso: ...".
Result<TestRunResult> run_playwright_tests(const std::string& project_path,
                                           const std::optional<std::string>& test_command,
                                           std::chrono::milliseconds limit = kTestRunLimit,
                                           OutputBound bound = kTestOutputBound);

// What one finished run printed, read as a report or summarised. Standard
// output that opens like a report but does not parse is a failed run. A run
// that gave no test from a report, or failed without one, carries the end of
// its standard error (and the report's own errors) as `error_output`.
TestRunResult read_test_output(std::string_view stdout_text, uint64_t duration_ms, bool succeeded,
                               std::string_view stderr_text = {});

}  // namespace tarvo
