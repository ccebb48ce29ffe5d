/*
 * Runs a project's test command and turns whatever happens into a TestRunResult.
 * run_playwright_tests splits the command into words, starts the child and captures its output;
 * read_test_output then tries that text as a whole report, as a broken one, and last as plain
 * output.
 */
#include "workbench/test_runs.h"

#include "platform/json_document.h"
#include "platform/text.h"
#include "workbench/command_line.h"
#include "workbench/playwright_report.h"
#include "workbench/project_command.h"

namespace tarvo {
namespace {

// Enough of standard error to show why a run went wrong (npm and Playwright
// put the cause in their last lines), not a whole log.
constexpr size_t kErrorOutputLines = 40;

// Joins the given reason and the tail of standard error, with a newline only when both have text.
// With neither, error_output is left untouched.
void set_error_output(TestRunResult& result, std::string why, std::string_view stderr_text) {
  const std::string tail = plain_text(last_lines(stderr_text, kErrorOutputLines));
  if (!why.empty() && !tail.empty()) why += '\n';
  why += tail;
  if (!why.empty()) result.error_output = std::move(why);
}

}  // namespace

TestRunResult read_test_output(std::string_view stdout_text, uint64_t duration_ms, bool succeeded,
                               std::string_view stderr_text) {
  if (const auto report = JsonDocument::parse(stdout_text)) {
    // The exit status is not consulted on this path: once the text parses, the result comes from
    // the report.
    auto result = parse_playwright_report(report->root(), duration_ms);
    if (result.tests.empty()) set_error_output(result, report_errors(report->root()), stderr_text);
    return result;
  }
  // A report that does not parse was cut short or mangled: whatever the exit
  // code says, nothing shows that the tests passed.
  if (begins_as_json_report(stdout_text)) {
    auto result = unreadable_report(stdout_text, duration_ms);
    set_error_output(result, {}, stderr_text);
    return result;
  }
  auto result = fallback_test_report(stdout_text, duration_ms, succeeded);
  if (!succeeded) set_error_output(result, {}, stderr_text);
  return result;
}

Result<TestRunResult> run_playwright_tests(const std::string& project_path,
                                           const std::optional<std::string>& test_command,
                                           std::chrono::milliseconds limit, OutputBound bound) {
  const auto words = command_words(test_command.value_or(kDefaultTestCommand), child_argument_limits());
  if (!words) return fail(words.error());
  if (words->empty()) return fail("Comando vacío");

  // Taken before the start, so the time spent launching the command counts in the duration.
  const MonotonicTime start = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(project_command_spec(*words, project_path));
  if (!child) {
    TestRunResult not_started;
    not_started.playwright_available = false;
    not_started.error_output = child.error();
    return not_started;
  }

  auto run = child->capture(limit, bound);
  if (!run) return fail("Error de proceso: " + run.error());
  // Checked before any output is read, so what a killed run had printed is dropped and its
  // duration is the limit itself, not a measured time.
  if (run->timed_out) {
    TestRunResult timed_out;
    timed_out.duration_ms = static_cast<uint64_t>(limit.count());
    timed_out.timed_out = true;
    return timed_out;
  }
  const uint64_t duration = elapsed_ms(start);
  return read_test_output(bytes_to_text_lossy(run->stdout_bytes), duration, run->status.success(),
                          bytes_to_text_lossy(run->stderr_bytes));
}

}  // namespace tarvo
