// The assistant session commands: read the arguments, run the body.
#include "assistants/commands.h"

#include <memory>

#include "assistants/assistant_sessions.h"

namespace tarvo {

void register_assistant_commands(CommandTable& table, AppServices& services) {
  // One object, shared by the five handlers, so they all act on the same slot; it lives as long as
  // one of them does.
  auto sessions = std::make_shared<AssistantSessions>(services.events);

  table.add("start_assistant_session", Shape::async, [sessions](ArgReader& args) -> Answer {
    const auto plan = args.text("plan");
    const auto project_path = args.text("projectPath");
    // Checked after both reads, so a start never runs on an argument that could not be read.
    if (args.failed()) return args.error();
    return answer_json(sessions->start(plan, project_path));
  });
  table.add("get_session_state", Shape::sync, [sessions](ArgReader&) -> Answer { return json_write(sessions->state()); });
  // Answers null whether or not a session was running.
  table.add("cancel_assistant_session", Shape::sync, [sessions](ArgReader&) -> Answer {
    sessions->cancel();
    return Json(nullptr);
  });
  table.add("pause_assistant_session", Shape::sync, [sessions](ArgReader&) -> Answer { return sessions->pause(); });
  table.add("resume_assistant_session", Shape::sync,
            [sessions](ArgReader&) -> Answer { return sessions->resume(); });
}

}  // namespace tarvo
