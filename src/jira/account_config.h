// One Jira account configuration: where the Jira site is and how to sign in
// to it. The record holds no secret; tokens and e-mails of accounts without an
// `email` live in the credential store under keys derived from `id`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

struct JiraAccountConfig {
  std::string id;  // identity, compared byte for byte
  std::string jira_url;
  // "api-token" (exactly): Basic with e-mail and token; anything else: Bearer token.
  std::string auth_type;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  bool connected = false;
};

// The member names in written order.
inline constexpr std::string_view kJiraAccountFieldNames[] = {"id",    "jira_url",     "auth_type",
                                                              "email", "display_name", "connected"};

// Reads one record: `id`, `jira_url` and `auth_type` required texts; `email`
// and `display_name` a text or null; `connected` true or false when present;
// other members ignored. Errors are worded the way the argument and file
// readers quote them ("missing field `id`", "invalid type: ..., expected a string").
Result<JiraAccountConfig> jira_account_config_arg(const Json& value);

// Members in field order; `email` and `display_name` left out when absent.
Json jira_account_config_to_json(const JiraAccountConfig& account);

}  // namespace tarvo
