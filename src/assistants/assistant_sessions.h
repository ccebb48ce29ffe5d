// Assistant sessions: one run of the Claude Code tool on a plan, its output
// streamed to the interface as "assistant-output" events. At most one session
// is recorded at a time (see SessionSlot). A session runs on two detached
// threads: the forwarder and the runner, which waits for the tool, empties
// the slot and records the exit code. Cancelling only empties the slot; the
// tool and its output run on to their end.
#pragma once

#include <memory>
#include <string>

#include "assistants/session_slot.h"
#include "core/events.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

class AssistantSessions {
 public:
  // `events` must outlive every session started here.
  explicit AssistantSessions(EventSink& events);

  // Answers {"session_id","pid"} once the session's threads run.
  Result<Json> start(const std::string& plan, const std::string& project_path);
  // {"running","pid","session_id"}; the slot records no session id.
  Json state() const;
  void cancel();
  // Neither is available; both name the reason.
  Error pause() const;
  Error resume() const;

 private:
  EventSink& events_;
  // Shared with the runner threads, which may outlive a start call.
  std::shared_ptr<SessionSlot> slot_;
};

}  // namespace tarvo
