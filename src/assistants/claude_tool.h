// The Claude Code command-line tool `claude`, found through PATH and started
// directly (no shell), with its arguments one by one. A run starts the tool in
// a process group of its own; cancelling it, or the program's exit, ends the
// tool with everything it started.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assistants/session_output.h"
#include "platform/process.h"
#include "platform/result.h"

namespace tarvo {

// Longest plan passed as an argument: the system refuses a single argument of
// 128 KiB with its end byte. A longer plan goes to the tool's standard input.
inline constexpr size_t kLongestPlanArgument = 128 * 1024 - 1;
// How long a cancelled tool has to end before it is killed.
inline constexpr std::chrono::milliseconds kCancelGrace{2000};

// Succeeds when `claude --version` could be started. A tool that is not on
// PATH fails with "Claude Code no encontrado. Instálalo con `npm install -g
// @anthropic-ai/claude-code`"; any other refusal names the system's reason.
Status check_claude_cli();

// The tool's arguments: print mode with streamed events, the plan after "--"
// so that it is never read as an option, or no plan when it goes to standard
// input.
std::vector<std::string> claude_arguments(const std::string& plan, bool plan_on_input);

struct ClaudeOutcome {
  int32_t exit_code = 0;  // the exit code, or 128 + the ending signal
  bool failed = false;    // a non-zero exit, a signal, or a run the tool reported as failed
};

// One run of the tool. `start` has the tool and its output readers running
// before it answers; `finish` then runs on a thread of the caller's choice.
class ClaudeRun {
 public:
  // Each line of the tool's output reaches `output` as readable lines.
  // Fails with "No se pudo lanzar Claude Code CLI: …" when the tool or a
  // reader cannot be started (nothing is left running then); a plan that
  // holds a NUL byte is refused with "El plan contiene un carácter NUL y no se
  // puede pasar a Claude Code".
  static Result<std::shared_ptr<ClaudeRun>> start(const std::string& plan, const std::string& project_path,
                                                  OutputSender output);

  // Hands a long plan over, waits for the tool to exit and for its output to
  // end (a grandchild that holds the pipes gets a short grace), then answers
  // how it ended, or "Error esperando proceso Claude Code: …".
  Result<ClaudeOutcome> finish();
  // Ends the tool and everything it started; returns once the tool has exited.
  // Safe from any thread while `finish` runs.
  void cancel(std::chrono::milliseconds grace = kCancelGrace);

  ClaudeRun(ChildProcess child, std::string plan_on_input, std::shared_ptr<std::atomic<bool>> reported_failure);

 private:
  ChildProcess child_;
  std::string plan_on_input_;
  std::shared_ptr<std::atomic<bool>> reported_failure_;
};

}  // namespace tarvo
