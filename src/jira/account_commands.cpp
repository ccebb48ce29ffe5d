/*
 * Edits the account list inside update_jira_accounts, so each change works on a freshly loaded
 * list.
 */
#include "jira/account_commands.h"

#include <algorithm>

#include "jira/accounts_store.h"

namespace tarvo {

Status jira_save_account_config(const JiraAccountConfig& config) {
  return update_jira_accounts([&](std::vector<JiraAccountConfig>& accounts) {
    auto same_id = std::find_if(accounts.begin(), accounts.end(),
                                [&](const JiraAccountConfig& stored) { return stored.id == config.id; });
    // Assigning in place keeps the account's position in the user's order.
    if (same_id != accounts.end()) {
      *same_id = config;
    } else {
      accounts.push_back(config);
    }
    // True asks the store to save; false would leave the file as it was.
    return true;
  });
}

Status jira_delete_account(const std::string& id) {
  return update_jira_accounts([&](std::vector<JiraAccountConfig>& accounts) {
    std::erase_if(accounts, [&](const JiraAccountConfig& stored) { return stored.id == id; });
    return true;
  });
}

}  // namespace tarvo
