// The text form of jira-accounts.json: one object whose `accounts` member
// lists the account records in the user's order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jira/account_config.h"
#include "platform/result.h"

namespace tarvo {

// All or nothing: a bad record, a repeated member of a record or of the file
// object, or anything after the object fails the whole text. A missing
// `accounts` member is an empty list; other members are ignored.
Result<std::vector<JiraAccountConfig>> parse_jira_accounts_text(std::string_view text);

// Pretty form with a two-space indent, members in field order, no final line break.
std::string render_jira_accounts_text(const std::vector<JiraAccountConfig>& accounts);

}  // namespace tarvo
