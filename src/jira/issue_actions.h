// Reading an issue's transitions and the two writes on an issue (comment,
// transition), all on behalf of the first connected account, and the closing
// of a development cycle built from them. Nothing here is stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jira/action_records.h"
#include "jira/request_steps.h"
#include "platform/result.h"

namespace tarvo {

// A status outside 2xx is an OkResult with `ok` false ("HTTP 404 Not Found");
// failures before an answer arrives are errors.
// `limit` bounds the request.
Result<OkResult> post_jira_comment(const std::string& issue_key, const std::string& comment,
                                   std::chrono::milliseconds limit = kJiraRequestLimit);
Result<OkResult> post_jira_transition(const std::string& issue_key, const std::string& transition_id);

// A status outside 2xx is an error ("HTTP 404 Not Found").
Result<std::vector<JiraTransition>> get_jira_transitions(const std::string& issue_key);

// The transition first (when given); a refused transition is the answer and
// no comment is posted. Then the comment, also when empty.
Result<OkResult> close_jira_cycle(const std::string& issue_key, const std::optional<std::string>& transition_id,
                                  const std::string& comment);

}  // namespace tarvo
