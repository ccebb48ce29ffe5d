/*
 * Takes a session from its start to its recorded end, with the slot as the gate against overlap. A
 * start claims the slot, checks the tool, writes the session folder, then starts the forwarder,
 * the tool and the runner in that order, giving the slot back if a step fails. The runner waits
 * for the tool, records the end and releases the slot. Callers and runner threads meet in
 * `Shared`, whose mutex covers `running` and `last_end`, while the slot is used outside that lock.
 */
#include "assistants/assistant_sessions.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "assistants/output_forwarder.h"
#include "assistants/session_folder.h"
#include "platform/process_id.h"
#include "platform/threads.h"

namespace tarvo {
namespace {

const char* const kNoSession = "No hay sesión activa";

// Runs the tool to its end, then frees the slot (if it is still this
// session's) and records how the run ended.
void await_assistant_exit(std::shared_ptr<AssistantSessions::Shared> shared, SessionSlot::Ticket ticket,
                          std::shared_ptr<ClaudeRun> run, std::filesystem::path session_folder) {
  // Blocks until the tool ends, with the mutex free so that a cancel can get in meanwhile.
  auto outcome = run->finish();
  bool cancelled = false;
  {
    std::lock_guard lock(shared->mutex);
    // A cancelled run was taken out of `running` by the cancel.
    cancelled = shared->running != run;
    // After a cancel, `running` may already hold a newer session's run, which must stay.
    if (!cancelled) shared->running.reset();
    SessionEnd end;
    end.cancelled = cancelled;
    if (outcome) {
      end.exit_code = outcome->exit_code;
      end.failed = !cancelled && outcome->failed;
    } else {
      // No outcome means no exit code was learned: it stays null, and the run counts as failed
      // unless it was cancelled.
      end.failed = !cancelled;
    }
    // Stored before the slot is released, and `state` reads the slot first, so a query that sees
    // the slot freed by this release also sees this end.
    shared->last_end = end;
  }
  shared->slot.release(ticket);
  if (outcome) {
    write_exit_code(session_folder, outcome->exit_code);
  } else {
    std::fprintf(stderr, "Assistant session error: %s\n", outcome.error().c_str());
    std::fflush(stderr);
  }
}

}  // namespace

// The pointer is never read; its type alone picks the overload. The table is built once, on the
// first call.
const JsonFields<SessionStart>& json_fields_for(const SessionStart*) {
  static const JsonFields<SessionStart> fields("SessionStart", {
      json_field("session_id", &SessionStart::session_id),
      json_field("pid", &SessionStart::pid),
  });
  return fields;
}

const JsonFields<SessionState>& json_fields_for(const SessionState*) {
  static const JsonFields<SessionState> fields("SessionState", {
      json_field("running", &SessionState::running),
      json_nullable_field("pid", &SessionState::pid),
      json_nullable_field("session_id", &SessionState::session_id),
      json_nullable_field("last_exit_code", &SessionState::last_exit_code),
      json_field("last_failed", &SessionState::last_failed),
      json_field("last_cancelled", &SessionState::last_cancelled),
  });
  return fields;
}

AssistantSessions::AssistantSessions(EventSink& events) : events_(events), shared_(std::make_shared<Shared>()) {}

Result<SessionStart> AssistantSessions::start(const std::string& plan, const std::string& project_path) {
  const uint32_t pid = current_process_id();
  // Reserved in the same step as the check, so an overlapping start fails
  // here instead of launching a second tool.
  const auto claim = shared_->slot.claim(pid);
  if (!claim.ticket) {
    return fail("Ya hay una sesión activa (PID " + std::to_string(claim.held_pid) +
                "). Cancélala antes de lanzar una nueva.");
  }
  const auto ticket = *claim.ticket;
  // Once the slot is claimed, each failing step must return through here, or the slot would stay
  // taken and block later starts.
  const auto refuse = [&](Error error) -> Result<SessionStart> {
    shared_->slot.release(ticket);
    return error;
  };

  // Checked before the folder is made, so a missing tool leaves no folder behind.
  if (Status found = check_claude_cli(); !found) return refuse(found.take_error());

  auto folder = create_session_folder(session_id_at(std::chrono::system_clock::now()), plan);
  if (!folder) return refuse(folder.take_error());

  auto [sender, receiver] = make_session_output_channel();
  // The forwarder first: if it cannot start, nothing else has.
  auto forwarder = start_detached_thread(
      [&events = events_, receiver = std::make_shared<OutputReceiver>(std::move(receiver))]() mutable {
        forward_assistant_output(events, std::move(*receiver));
      });
  if (!forwarder) return refuse(forwarder.take_error());

  auto run = ClaudeRun::start(plan, project_path, std::move(sender));
  // The sender went into the failed call and is gone with it, which ends the channel and lets the
  // forwarder finish.
  if (!run) return refuse(run.take_error());
  {
    std::lock_guard lock(shared_->mutex);
    // Must come before the runner starts: a runner that did not find its own run here would record
    // the session as cancelled.
    shared_->running = *run;
  }
  auto runner = start_detached_thread(
      [shared = shared_, ticket, run = *run, path = folder->path] { await_assistant_exit(shared, ticket, run, path); });
  // Without a runner nobody would wait for the tool, so it is ended with no grace and waited for
  // here before the slot is given back.
  if (!runner) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->running.reset();
    }
    (*run)->cancel(std::chrono::milliseconds(0));
    (void)(*run)->finish();
    return refuse(runner.take_error());
  }

  return SessionStart{folder->session_id, pid};
}

SessionState AssistantSessions::state() const {
  const auto pid = shared_->slot.pid();
  std::optional<SessionEnd> last;
  {
    std::lock_guard lock(shared_->mutex);
    last = shared_->last_end;
  }
  SessionState state;
  state.running = pid.has_value();
  state.pid = pid;
  // Until a first session has ended, the exit code stays null and both flags false.
  if (last) {
    state.last_exit_code = last->exit_code;
    state.last_failed = last->failed;
    state.last_cancelled = last->cancelled;
  }
  return state;
}

void AssistantSessions::cancel() {
  std::shared_ptr<ClaudeRun> run;
  {
    std::lock_guard lock(shared_->mutex);
    // Taking the run out is what tells the runner it was cancelled. The tool is ended after the
    // lock is dropped, because that can last the whole grace period and the runner needs the
    // mutex.
    run = std::move(shared_->running);
  }
  shared_->slot.clear();
  // Ended here, before the answer: a start right after never meets the old tool.
  if (run) run->cancel();
}

Error AssistantSessions::pause() const {
  return fail(shared_->slot.pid() ? "Pausa no disponible" : kNoSession);
}

Error AssistantSessions::resume() const {
  return fail(shared_->slot.pid() ? "Reanudación no disponible" : kNoSession);
}

}  // namespace tarvo
