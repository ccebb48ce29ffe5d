// One Jira account configuration: where the Jira site is and how to sign in
// to it. The record holds no secret; tokens and e-mails of accounts without an
// `email` live in the credential store under keys derived from `id`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fields.h"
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

// `id`, `jira_url` and `auth_type` required texts; `email` and `display_name`
// a text or null, written only when present; `connected` true or false when
// present, always written. Members are checked in the order they come; a
// missing one is reported after all of them.
const JsonFields<JiraAccountConfig>& json_fields_for(const JiraAccountConfig*);

}  // namespace tarvo
