/*
 * Cuts the build command into words, starts it in the project folder and captures its output under
 * a time limit. Unusable commands, timeouts and capture errors come back as ordinary results with
 * `ok` false and a message as output. Only a failed start is an error of the Result itself.
 */
#include "workbench/build_check.h"

#include "platform/text.h"
#include "workbench/command_line.h"
#include "workbench/project_command.h"

namespace tarvo {

Json command_run_result_to_json(const CommandRunResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["output"] = result.output;
  out["duration_ms"] = result.duration_ms;
  if (result.timed_out) out["timed_out"] = true;
  return out;
}

Result<CommandRunResult> verify_project_env(const std::string& project_path, const std::string& build_command,
                                            std::chrono::milliseconds limit, OutputBound bound) {
  if (build_command.empty()) return CommandRunResult{false, "No hay comando de build configurado", 0, false};
  const MonotonicTime start = std::chrono::steady_clock::now();
  const auto words = command_words(build_command, child_argument_limits());
  if (!words) return CommandRunResult{false, words.error(), 0, false};
  if (words->empty()) return CommandRunResult{false, "Comando vacío", 0, false};

  auto child = ChildProcess::start(project_command_spec(*words, project_path));
  if (!child) return fail("Error al lanzar el proceso: " + child.error());

  auto run = child->capture(limit, bound);
  if (!run) return CommandRunResult{false, "Error de proceso: " + run.error(), elapsed_ms(start), false};
  if (run->timed_out) {
    const auto limit_ms = static_cast<uint64_t>(limit.count());
    // The duration given is the limit, not a measured time, and captured output is dropped: the
    // default limit reads "Build timed out after 300000ms".
    return CommandRunResult{false, "Build timed out after " + std::to_string(limit_ms) + "ms", limit_ms, true};
  }
  const uint64_t duration = elapsed_ms(start);
  // The newline is added even when a stream is empty, so a build that prints only errors has
  // output starting with "\n".
  std::string output = bytes_to_text_lossy(run->stdout_bytes) + "\n" + bytes_to_text_lossy(run->stderr_bytes);
  return CommandRunResult{run->status.success(), std::move(output), duration, false};
}

}  // namespace tarvo
