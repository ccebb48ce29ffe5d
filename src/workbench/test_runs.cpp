#include "workbench/test_runs.h"

#include "platform/text.h"
#include "workbench/command_line.h"
#include "workbench/playwright_report.h"
#include "workbench/project_command.h"

namespace tarvo {

TestRunResult read_test_output(std::string_view stdout_text, uint64_t duration_ms, bool succeeded) {
  if (auto report = parse_playwright_report_text(stdout_text, duration_ms)) return std::move(*report);
  return fallback_test_report(stdout_text, duration_ms, succeeded);
}

Result<TestRunResult> run_playwright_tests(const std::string& project_path,
                                           const std::optional<std::string>& test_command,
                                           std::chrono::milliseconds limit, OutputBound bound) {
  const auto words = command_words(test_command.value_or(kDefaultTestCommand), child_argument_limits());
  if (!words) return fail(words.error());
  if (words->empty()) return fail("Comando vacío");

  const MonotonicTime start = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(project_command_spec(*words, project_path));
  if (!child) {
    TestRunResult not_started;
    not_started.playwright_available = false;
    return not_started;
  }

  auto run = child->capture(limit, bound);
  if (!run) return fail("Error de proceso: " + run.error());
  if (run->timed_out) {
    TestRunResult timed_out;
    timed_out.duration_ms = static_cast<uint64_t>(limit.count());
    timed_out.timed_out = true;
    return timed_out;
  }
  const uint64_t duration = elapsed_ms(start);
  return read_test_output(bytes_to_text_lossy(run->stdout_bytes), duration, run->status.success());
}

}  // namespace tarvo
