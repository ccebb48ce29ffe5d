// Jira's search answer read straight into issue records, and the issue page
// written straight into the command's answer text. A search can hold
// thousands of issues: neither side builds a JSON value of the whole list.
#pragma once

#include <string_view>
#include <vector>

#include "jira/issue_records.h"
#include "platform/result.h"

namespace tarvo {

// The issues of a search answer, each mapped as jira_issue_from_json maps it:
// the elements of the root object's "issues" member when it is an array (the
// later member when the key is given twice), else none. Texts the JSON reader
// refuses fail with the reader's own error text.
Result<std::vector<JiraIssue>> jira_search_issues(std::string_view text);

// The page as compact JSON, byte for byte what json_write of the page gives.
Json jira_issues_page_answer(const JiraIssuesPage& page);

}  // namespace tarvo
