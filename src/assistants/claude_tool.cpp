#include "assistants/claude_tool.h"

#include "platform/process.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// Forwards each line of one stream into the session's channel. A line that is
// not UTF-8 ends the forwarding of that stream (the pipe is still drained by
// the reader, so the tool never blocks or dies of a closed pipe). A send that
// fails because the forwarder is gone drops the line; reading goes on.
LineSink stream_to_channel(OutputSender output, const char* stream) {
  return [output = std::move(output), stream](std::string line) mutable {
    if (!is_valid_utf8(line)) return false;
    output.send(AssistantOutputLine{std::move(line), stream});
    return true;
  };
}

// The exit code, or 128 + the signal for a tool that a signal ended (the
// shells' convention; an exit code alone is 0 to 255 here).
int32_t exit_code_of(const ExitStatus& status) {
  return status.exited ? status.code : 128 + status.signal;
}

}  // namespace

bool check_claude_cli() {
  ProcessSpec probe;
  probe.program = "claude";
  probe.args = {"--version"};
  probe.pipe_output = false;
  // Started is enough; the child is reaped in the background, never waited on here.
  return ChildProcess::start(probe).ok();
}

Result<int32_t> run_claude_cli(const std::string& plan, const std::string& project_path, OutputSender output) {
  const auto start_failed = [](const std::string& cause) {
    return fail("No se pudo lanzar Claude Code CLI: " + cause + ". Verifica que 'claude' está en el PATH.");
  };
  ProcessSpec run;
  run.program = "claude";
  run.args = {"--print", plan};
  run.working_dir = project_path;
  auto child = ChildProcess::start(run);
  if (!child) return start_failed(child.error());

  child->stream_lines(stream_to_channel(output, "stdout"), stream_to_channel(output, "stderr"));
  output.release();

  auto status = child->wait();
  // On failure the readers go on to the end of their streams on their own.
  if (!status) return fail("Error esperando proceso Claude Code: " + status.error());
  child->join_readers();
  return exit_code_of(*status);
}

}  // namespace tarvo
