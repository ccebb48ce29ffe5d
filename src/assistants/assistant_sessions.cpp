#include "assistants/assistant_sessions.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "assistants/claude_tool.h"
#include "assistants/output_forwarder.h"
#include "assistants/session_folder.h"
#include "platform/process_id.h"

namespace tarvo {
namespace {

const char* const kNoSession = "No hay sesión activa";

// Runs the tool to its end, then frees the slot (if it is still this
// session's) and records how the run ended.
void await_assistant_exit(std::shared_ptr<SessionSlot> slot, SessionSlot::Ticket ticket, std::string plan,
                          std::string project_path, std::filesystem::path session_folder, OutputSender output) {
  auto exit_code = run_claude_cli(plan, project_path, std::move(output));
  slot->release(ticket);
  if (exit_code) {
    write_exit_code(session_folder, *exit_code);
  } else {
    std::fprintf(stderr, "Assistant session error: %s\n", exit_code.error().c_str());
    std::fflush(stderr);
  }
}

}  // namespace

AssistantSessions::AssistantSessions(EventSink& events)
    : events_(events), slot_(std::make_shared<SessionSlot>()) {}

Result<Json> AssistantSessions::start(const std::string& plan, const std::string& project_path) {
  const uint32_t pid = current_process_id();
  // Reserved in the same step as the check, so an overlapping start fails
  // here instead of launching a second tool.
  const auto claim = slot_->claim(pid);
  if (!claim.ticket) {
    return fail("Ya hay una sesión activa (PID " + std::to_string(claim.held_pid) +
                "). Cancélala antes de lanzar una nueva.");
  }
  const auto ticket = *claim.ticket;

  if (!check_claude_cli()) {
    slot_->release(ticket);
    return fail("Claude Code no encontrado. Instálalo con `npm install -g @anthropic-ai/claude-code`");
  }

  auto folder = create_session_folder(session_id_at(std::chrono::system_clock::now()), plan);
  if (!folder) {
    slot_->release(ticket);
    return folder.take_error();
  }

  auto [sender, receiver] = make_session_output_channel();
  try {
    std::thread(forward_assistant_output, std::ref(events_), std::move(receiver)).detach();
    std::thread(await_assistant_exit, slot_, ticket, plan, project_path, folder->path, std::move(sender)).detach();
  } catch (const std::system_error& e) {
    // No thread for the runner: the sender dies here, which ends the forwarder.
    slot_->release(ticket);
    return fail(e.what());
  }

  Json answer = Json::object();
  answer["session_id"] = folder->session_id;
  answer["pid"] = pid;
  return answer;
}

Json AssistantSessions::state() const {
  const auto pid = slot_->pid();
  Json answer = Json::object();
  answer["running"] = pid.has_value();
  answer["pid"] = pid ? Json(*pid) : Json(nullptr);
  answer["session_id"] = nullptr;
  return answer;
}

void AssistantSessions::cancel() { slot_->clear(); }

Error AssistantSessions::pause() const {
  return fail(slot_->pid() ? "Pausa no disponible" : kNoSession);
}

Error AssistantSessions::resume() const {
  return fail(slot_->pid() ? "Reanudación no disponible" : kNoSession);
}

}  // namespace tarvo
