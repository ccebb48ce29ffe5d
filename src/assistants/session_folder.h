// The folder of one assistant session, <sessions>/<session id>: the plan as
// prompt.md, and exit_code.txt once the tool has ended. Nothing here reads a
// session folder back or removes one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

// <profile>/.tarvo-dev/sessions — "Cannot determine home dir"
Result<std::filesystem::path> sessions_dir();

// "sess-<whole seconds since 1970>" (0 before 1970).
std::string session_id_at(std::chrono::system_clock::time_point when);

struct SessionFolder {
  std::string session_id;  // names the folder
  std::filesystem::path path;
};

// Creates a folder of the session's own (and its missing parents) and writes
// the plan into prompt.md byte for byte. The folder is named `base_id`, or
// "<base_id>-2", "-3"... when sessions started in the same second hold the
// names before. Answers the folder, or the error text of the step that failed
// ("Cannot determine home dir", or the system's text).
Result<SessionFolder> create_session_folder(const std::string& base_id, std::string_view plan);

// Writes the exit code in decimal, no line end, as exit_code.txt. A failed
// write is ignored: nobody is left to tell.
void write_exit_code(const std::filesystem::path& session_folder, int32_t exit_code);

}  // namespace tarvo
