/*
 * Gives each session its own folder under `.tarvo-dev/sessions` in the profile, holding the plan
 * from the start and the exit code once it is known. The id comes from the clock in whole seconds
 * and may gain a suffix on creation, so callers must go on with the returned id.
 */
#include "assistants/session_folder.h"

#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> sessions_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home dir");
  return *profile / ".tarvo-dev" / "sessions";
}

std::string session_id_at(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // A clock set before 1970 gives "sess-0" instead of a minus sign in the name.
  return "sess-" + std::to_string(seconds < 0 ? 0 : seconds);
}

Result<SessionFolder> create_session_folder(const std::string& base_id, std::string_view plan) {
  auto sessions = sessions_dir();
  if (!sessions) return sessions.take_error();
  if (auto made = create_dir_all(*sessions); !made) return made.take_error();
  // Taking the name and making the folder are one step, so two starts never
  // share a folder.
  SessionFolder folder;
  // A taken name moves on to the next: "sess-100", then "sess-100-2", then "sess-100-3". A real
  // error ends the loop.
  for (int attempt = 1;; ++attempt) {
    folder.session_id = attempt == 1 ? base_id : base_id + "-" + std::to_string(attempt);
    folder.path = *sessions / folder.session_id;
    auto made = create_new_dir(folder.path);
    if (!made) return made.take_error();
    if (*made) break;
  }
  if (auto written = write_file_atomic(folder.path / "prompt.md", plan); !written) return written.take_error();
  return folder;
}

void write_exit_code(const std::filesystem::path& session_folder, int32_t exit_code) {
  (void)write_file_atomic(session_folder / "exit_code.txt", std::to_string(exit_code));
}

}  // namespace tarvo
