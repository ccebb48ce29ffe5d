// Flat records of Jira issues as the interface reads them, and the mapping
// from Jira's nested JSON into them. The mapping never fails: a missing part,
// or one of another JSON kind, takes its fallback.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fields.h"

namespace tarvo {

struct JiraIssue {
  std::string key;
  std::string summary;
  std::string status;
  std::string status_category;  // "new" when Jira gives none
  std::string priority;         // "Medium" when Jira gives none
  std::string issue_type;       // "Task" when Jira gives none
  std::string project;
  std::string project_key;
  std::optional<std::string> assignee;
  std::string updated;
  std::optional<std::string> description;  // only when Jira gives a text (an ADF object is left out)
  std::vector<std::string> labels;
  std::optional<std::string> sprint;  // name of the last entry of customfield_10020
};

struct JiraComment {
  std::string id;
  std::string author;
  std::string body;
  std::string created;
};

struct JiraIssueDetail {
  JiraIssue issue;
  std::optional<std::string> reporter;
  std::optional<std::string> epic;  // customfield_10014 when it is a text
  std::vector<JiraComment> comments;
};

struct JiraIssuesPage {
  std::vector<JiraIssue> issues;
  std::string fetched_at;  // "epoch:<seconds since 1970>"
};

JiraIssue jira_issue_from_json(const Json& issue);
JiraIssueDetail jira_issue_detail_from_json(const Json& issue);

// The texts among the elements, in order; other kinds are skipped.
std::vector<std::string> json_string_array_to_list(const Json& array);
// The last five comments (all of them when there are at most five), in array order.
std::vector<JiraComment> jira_comment_from_json(const Json& comments);

// JSON forms; optional members are left out when absent, lists always
// written. A detail is the issue's members followed by its own.
const JsonFields<JiraIssue>& json_fields_for(const JiraIssue*);
const JsonFields<JiraComment>& json_fields_for(const JiraComment*);
const JsonFields<JiraIssueDetail>& json_fields_for(const JiraIssueDetail*);
const JsonFields<JiraIssuesPage>& json_fields_for(const JiraIssuesPage*);

// A page's compact text built one issue at a time: the bytes json_text gives
// the whole page, without holding thousands of issues as records first.
class JiraIssuesPageText {
 public:
  JiraIssuesPageText();
  // Forgets the issues added so far.
  void restart();
  void add(const JiraIssue& issue);
  // Room for about `bytes` of text, so a long page is not copied as it grows.
  void reserve(size_t bytes) { text_.reserve(bytes); }
  std::string finish(std::string_view fetched_at) &&;

 private:
  std::string text_;     // the page's text up to the last issue added
  size_t issues_at_ = 0;  // where the first issue goes
};

}  // namespace tarvo
