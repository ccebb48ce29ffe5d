// The user's Claude Code folder, which every sync writes into and the
// catalogue lists. Only computes the path: nothing is created or checked.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/made_links.h"
#include "platform/result.h"

namespace tarvo {

// <profile>/.claude — "Cannot determine home directory"
Result<std::filesystem::path> claude_root_dir();

// The record of the links archives made in the Claude Code folder, kept in
// <roaming>/tarvo-dev/archive-links ("Cannot determine config directory").
Result<std::unique_ptr<MadeLinks>> load_made_links();

}  // namespace tarvo
