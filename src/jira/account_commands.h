// The bodies of the account commands: save one account configuration, delete
// accounts by id. Credentials are never touched here.
#pragma once

#include <string>

#include "jira/account_config.h"
#include "platform/result.h"

namespace tarvo {

// Replaces the first stored account with the same id in its place, or appends.
Status jira_save_account_config(const JiraAccountConfig& config);

// Removes every stored account with this id; writes the list even when none matched.
Status jira_delete_account(const std::string& id);

}  // namespace tarvo
