#include "assistants/session_folder.h"

#include "platform/files.h"
#include "shell/paths.h"

namespace tarvo {

std::string session_id_at(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  return "sess-" + std::to_string(seconds < 0 ? 0 : seconds);
}

Result<std::filesystem::path> create_session_folder(const std::string& session_id, std::string_view plan) {
  auto sessions = sessions_dir();
  if (!sessions) return sessions.take_error();
  const auto folder = *sessions / session_id;
  if (auto made = create_dir_all(folder); !made) return made.take_error();
  if (auto written = write_file_atomic(folder / "prompt.md", plan); !written) return written.take_error();
  return folder;
}

void write_exit_code(const std::filesystem::path& session_folder, int32_t exit_code) {
  (void)write_file_atomic(session_folder / "exit_code.txt", std::to_string(exit_code));
}

}  // namespace tarvo
