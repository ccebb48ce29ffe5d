// The two read-only issue commands: one page of issues found by a JQL query,
// and one issue with its last comments, from the first connected account.
#pragma once

#include <optional>
#include <string>

#include "jira/issue_records.h"
#include "jira/request_steps.h"
#include "platform/result.h"

namespace tarvo {

// The query used when the caller gives none.
inline constexpr const char* kDefaultIssuesJql =
    "assignee = currentUser() AND statusCategory != Done ORDER BY priority DESC, updated DESC";

// At most 50 issues asked for, answered as the page's compact text (a
// JiraIssuesPage). Sites that removed the old search endpoint (410 Gone) are
// asked once more on its successor with the same query. `limit` bounds each
// request; its time-out is still reported as the usual 10 s.
Result<std::string> fetch_jira_issues(const std::optional<std::string>& jql,
                                      std::chrono::milliseconds limit = kJiraRequestLimit);

Result<JiraIssueDetail> fetch_jira_issue_detail(const std::string& key);

}  // namespace tarvo
