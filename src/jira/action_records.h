// Records of the issue actions: the outcome of a write (comment, transition)
// and one transition an issue offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.h"

namespace tarvo {

struct OkResult {
  bool ok = false;
  std::optional<std::string> error;  // written only when present
};

struct JiraTransition {
  std::string id;
  std::string name;
  std::string to_status;  // name of the status the transition leads to
};

// `error` written only when present.
const JsonFields<OkResult>& json_fields_for(const OkResult*);
const JsonFields<JiraTransition>& json_fields_for(const JiraTransition*);

// One transition per element, in order; a member that is not a text gives "".
std::vector<JiraTransition> jira_transitions_from_json(const Json& transitions);

}  // namespace tarvo
