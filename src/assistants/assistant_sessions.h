// Assistant sessions: one run of the Claude Code tool on a plan, its output
// streamed to the interface as "assistant-output" events. At most one session
// is recorded at a time (see SessionSlot). The tool and its output readers are
// running before a start answers; two detached threads follow it: the
// forwarder and the runner, which waits for the tool, empties the slot and
// records how the run ended. Cancelling empties the slot and ends the tool
// with everything it started.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "assistants/claude_tool.h"
#include "assistants/session_slot.h"
#include "core/events.h"
#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

// How the last session that ended went.
struct SessionEnd {
  std::optional<int32_t> exit_code;  // none when the tool could not be waited on
  bool failed = false;
  bool cancelled = false;
};

// The answer of a start.
struct SessionStart {
  std::string session_id;  // "sess-<secs>"
  uint32_t pid = 0;        // this program's own process id
};

// The answer of a state query. The slot records no session id, so
// `session_id` is always null. The last three tell how the last session that
// ended went: its exit code (null before any ended, or when it could not be
// learned), whether it failed, whether it was cancelled.
struct SessionState {
  bool running = false;
  std::optional<uint32_t> pid;  // the slot's value
  std::optional<std::string> session_id;
  std::optional<int32_t> last_exit_code;
  bool last_failed = false;
  bool last_cancelled = false;
};

// Every member written, an absent value as null.
const JsonFields<SessionStart>& json_fields_for(const SessionStart*);
const JsonFields<SessionState>& json_fields_for(const SessionState*);

class AssistantSessions {
 public:
  // `events` must outlive every session started here.
  explicit AssistantSessions(EventSink& events);

  // Answers once the tool and the session's threads run.
  Result<SessionStart> start(const std::string& plan, const std::string& project_path);
  SessionState state() const;
  // Empties the slot and ends the running tool; returns once it has exited.
  void cancel();
  // Neither is available; both name the reason.
  Error pause() const;
  Error resume() const;

  // Shared with the runner threads, which may outlive a start call.
  struct Shared {
    SessionSlot slot;
    std::mutex mutex;  // guards the two below
    std::shared_ptr<ClaudeRun> running;
    std::optional<SessionEnd> last_end;
  };

 private:
  EventSink& events_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarvo
