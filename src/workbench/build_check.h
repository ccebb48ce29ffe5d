// The build check: the project's build command run in the project folder
// under a time limit, answered as ok / output / duration.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/json_fields.h"
#include "platform/process.h"
#include "platform/result.h"

namespace tarvo {

inline constexpr std::chrono::milliseconds kBuildCheckLimit{300000};
// A build that prints without end keeps this much of each stream: its first
// and last halves, with a line saying how much was left out between them.
inline constexpr OutputBound kBuildOutputBound{8 * 1024 * 1024};

struct CommandRunResult {
  bool ok = false;
  std::string output;  // standard output, "\n", standard error; or a fixed message
  uint64_t duration_ms = 0;
  bool timed_out = false;  // the JSON carries the key only when true
};

const JsonFields<CommandRunResult>& json_fields_for(const CommandRunResult*);

// Fails only when the command cannot be started ("Error al lanzar el proceso: ...").
// A build still running at `limit` is killed with everything it started.
Result<CommandRunResult> verify_project_env(const std::string& project_path, const std::string& build_command,
                                            std::chrono::milliseconds limit = kBuildCheckLimit,
                                            OutputBound bound = kBuildOutputBound);

}  // namespace tarvo
