// jira-accounts.json in the application's config folder. There is no copy in
// memory: every call reads the file anew, and every change writes it whole
// (atomically, so a reader sees the old list or the new one).
//
// Thread-safe: changes go through update_jira_accounts, which runs one
// load-change-save at a time, also across processes.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "jira/account_config.h"
#include "platform/result.h"

namespace tarvo {

// <roaming>/tarvo-dev/jira-accounts.json — "Cannot determine config directory"
Result<std::filesystem::path> jira_accounts_path();

// The stored accounts in file order. Never fails: no config folder, no file,
// an unreadable or damaged file all give the empty list.
std::vector<JiraAccountConfig> load_jira_accounts();

// Writes the whole list. Errors: "Cannot determine config directory",
// "create dir: <cause>", or the write's own text.
Status save_jira_accounts(const std::vector<JiraAccountConfig>& accounts);

// Loads the list, lets `change` edit it and saves it when `change` answers true.
// Unlike load_jira_accounts, a file that exists but cannot be read or parsed
// refuses the change ("read jira-accounts.json: <cause>", "parse
// jira-accounts.json: <cause>") rather than replace the accounts it holds.
Status update_jira_accounts(const std::function<bool(std::vector<JiraAccountConfig>&)>& change);

}  // namespace tarvo
