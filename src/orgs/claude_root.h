// The user's Claude Code folder, which every sync writes into and the
// catalogue lists. Only computes the path: nothing is created or checked.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tarvo {

// <profile>/.claude — "Cannot determine home directory"
Result<std::filesystem::path> claude_root_dir();

}  // namespace tarvo
