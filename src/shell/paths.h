// The program's fixed places on disk. These only compute paths: nothing is
// created, checked or opened. Each fails with its own fixed text when the
// known folder it starts from is unavailable.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tarvo {

// <profile>/.claude — "Cannot determine home directory"
Result<std::filesystem::path> claude_root_dir();
// <profile>/.tarvo-dev/sessions — "Cannot determine home dir"
Result<std::filesystem::path> sessions_dir();
// <roaming>/tarvo-dev/orgs.json — "Cannot determine config directory"
Result<std::filesystem::path> orgs_store_path();
// <roaming>/tarvo-dev/jira-accounts.json — "Cannot determine config directory"
Result<std::filesystem::path> jira_accounts_path();

}  // namespace tarvo
