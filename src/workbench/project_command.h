// Starting a project's own build or test command: the words of its command
// line, in the project folder exactly as given (an empty or missing folder
// fails the start), and the clock its duration is measured with.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarvo {

using MonotonicTime = std::chrono::steady_clock::time_point;

// `words` holds at least the program. npx is told never to install a
// missing package.
ProcessSpec project_command_spec(const std::vector<std::string>& words, const std::string& project_path);

// Whole milliseconds since `start`, rounded down.
uint64_t elapsed_ms(MonotonicTime start);

}  // namespace tarvo
