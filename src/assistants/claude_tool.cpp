#include "assistants/claude_tool.h"

#include <cerrno>

#include "assistants/stream_json_output.h"
#include "platform/error_text.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// Forwards each line of the error stream into the session's channel. A line
// that is not UTF-8 ends the forwarding of that stream (the pipe is still
// drained by the reader, so the tool never blocks or dies of a closed pipe).
// A send that fails because the forwarder is gone drops the line.
LineSink errors_to_channel(OutputSender output) {
  return [output = std::move(output)](std::string line) mutable {
    if (!is_valid_utf8(line)) return false;
    output.send(AssistantOutputLine{std::move(line), "stderr"});
    return true;
  };
}

// Reads the event stream and forwards its readable lines; the reader's last
// text and whether the tool reported a failure are kept when the stream ends.
class EventsToChannel {
 public:
  EventsToChannel(OutputSender output, std::shared_ptr<std::atomic<bool>> failed)
      : output_(std::move(output)), failed_(std::move(failed)) {}
  // The copy that the reader holds at the end of the stream sends the last
  // text; copies made before any line was read hold none.
  ~EventsToChannel() {
    std::vector<ReadableLine> lines;
    reader_.finish(lines);
    send(lines);
  }

  bool operator()(std::string line) {
    if (!is_valid_utf8(line)) return false;
    std::vector<ReadableLine> lines;
    reader_.read(line, lines);
    if (reader_.failed()) failed_->store(true);
    send(lines);
    return true;
  }

 private:
  void send(std::vector<ReadableLine>& lines) {
    for (auto& line : lines) output_.send(AssistantOutputLine{std::move(line.text), line.error ? "stderr" : "stdout"});
  }

  OutputSender output_;
  std::shared_ptr<std::atomic<bool>> failed_;
  StreamJsonReader reader_;
};

// The exit code, or 128 + the signal for a tool that a signal ended (the
// shells' convention; an exit code alone is 0 to 255 here).
int32_t exit_code_of(const ExitStatus& status) { return status.exited ? status.code : 128 + status.signal; }

Error start_failed(const std::string& cause) {
  return fail("No se pudo lanzar Claude Code CLI: " + cause + ". Verifica que 'claude' está en el PATH.");
}

}  // namespace

Status check_claude_cli() {
  ProcessSpec probe;
  probe.program = "claude";
  probe.args = {"--version"};
  probe.pipe_output = false;
  // Started is enough; the child is reaped later, never waited on here.
  auto started = ChildProcess::start(probe);
  if (started) return {};
  if (started.error() == io_error_text(ENOENT)) {
    return fail("Claude Code no encontrado. Instálalo con `npm install -g @anthropic-ai/claude-code`");
  }
  return start_failed(started.error());
}

std::vector<std::string> claude_arguments(const std::string& plan, bool plan_on_input) {
  std::vector<std::string> args = {"--print", "--output-format", "stream-json", "--verbose",
                                   "--include-partial-messages"};
  if (!plan_on_input) {
    args.push_back("--");
    args.push_back(plan);
  }
  return args;
}

ClaudeRun::ClaudeRun(ChildProcess child, std::string plan_on_input,
                     std::shared_ptr<std::atomic<bool>> reported_failure)
    : child_(std::move(child)),
      plan_on_input_(std::move(plan_on_input)),
      reported_failure_(std::move(reported_failure)) {}

Result<std::shared_ptr<ClaudeRun>> ClaudeRun::start(const std::string& plan, const std::string& project_path,
                                                    OutputSender output) {
  // No way of handing it over keeps a NUL: refused rather than cut short.
  if (plan.find('\0') != std::string::npos) {
    return fail("El plan contiene un carácter NUL y no se puede pasar a Claude Code");
  }
  const bool on_input = plan.size() > kLongestPlanArgument;
  ProcessSpec run;
  run.program = "claude";
  run.args = claude_arguments(plan, on_input);
  run.working_dir = project_path;
  run.pipe_input = on_input;
  run.end_at_exit = true;
  auto child = ChildProcess::start(run);
  if (!child) return start_failed(child.error());

  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto readers = child->stream_lines(EventsToChannel(output, failed), errors_to_channel(output));
  output.release();
  if (!readers) {
    child->end_tree(std::chrono::milliseconds(0));
    (void)child->wait();
    return start_failed(readers.error());
  }
  return std::make_shared<ClaudeRun>(std::move(*child), on_input ? plan : std::string(), std::move(failed));
}

Result<ClaudeOutcome> ClaudeRun::finish() {
  // A tool that stops reading its input early says why on its own streams.
  if (!plan_on_input_.empty()) (void)child_.write_input(plan_on_input_);
  std::string().swap(plan_on_input_);
  auto status = child_.wait();
  // On failure the readers go on to the end of their streams on their own.
  if (!status) return fail("Error esperando proceso Claude Code: " + status.error());
  child_.finish_readers();
  ClaudeOutcome outcome;
  outcome.exit_code = exit_code_of(*status);
  outcome.failed = !status->success() || reported_failure_->load();
  return outcome;
}

void ClaudeRun::cancel(std::chrono::milliseconds grace) { child_.end_tree(grace); }

}  // namespace tarvo
