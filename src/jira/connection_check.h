// Checks one stored account against its Jira site by asking who the signed-in
// user is. A successful check stores the name Jira reports and marks the
// account connected, which is what makes it usable for the issue commands.
#pragma once

#include <optional>
#include <string>

#include "jira/request_steps.h"
#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct JiraConnectionCheck {
  bool ok = false;
  std::optional<std::string> display_name;
  std::optional<std::string> error;  // why the check failed
};

// Problems found before sending (unknown account, no token, an entry that
// cannot be made) are errors; everything about the request and its answer is
// reported inside the check.
// `limit` bounds the request; its time-out is still reported as the usual 10 s.
Result<JiraConnectionCheck> verify_jira_connection(const std::string& account_id,
                                                   std::chrono::milliseconds limit = kJiraRequestLimit);

// All three members, absent ones as null.
const JsonFields<JiraConnectionCheck>& json_fields_for(const JiraConnectionCheck*);

}  // namespace tarvo
