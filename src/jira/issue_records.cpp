#include "jira/issue_records.h"

#include <initializer_list>
#include <string_view>

namespace tarvo {
namespace {

// The value at a path of member names, or nullptr when any step is missing
// or not an object.
const Json* at_path(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* current = &value;
  for (std::string_view name : path) {
    current = json_get(*current, name);
    if (!current) return nullptr;
  }
  return current;
}

std::optional<std::string> text_at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* found = at_path(value, path);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string text_or(const Json& value, std::initializer_list<std::string_view> path, std::string fallback) {
  auto text = text_at(value, path);
  return text ? std::move(*text) : std::move(fallback);
}

std::optional<std::string> last_sprint_name(const Json& issue) {
  const Json* sprints = at_path(issue, {"fields", "customfield_10020"});
  if (!sprints || !sprints->is_array() || sprints->empty()) return std::nullopt;
  return text_at(sprints->back(), {"name"});
}

void put_optional(Json& out, const char* name, const std::optional<std::string>& value) {
  if (value) out[name] = *value;
}

Json comment_to_json(const JiraComment& comment) {
  Json out = Json::object();
  out["id"] = comment.id;
  out["author"] = comment.author;
  out["body"] = comment.body;
  out["created"] = comment.created;
  return out;
}

}  // namespace

JiraIssue jira_issue_from_json(const Json& issue) {
  JiraIssue out;
  out.key = text_or(issue, {"key"}, "");
  out.summary = text_or(issue, {"fields", "summary"}, "");
  out.status = text_or(issue, {"fields", "status", "name"}, "");
  out.status_category = text_or(issue, {"fields", "status", "statusCategory", "key"}, "new");
  out.priority = text_or(issue, {"fields", "priority", "name"}, "Medium");
  out.issue_type = text_or(issue, {"fields", "issuetype", "name"}, "Task");
  out.project = text_or(issue, {"fields", "project", "name"}, "");
  out.project_key = text_or(issue, {"fields", "project", "key"}, "");
  out.assignee = text_at(issue, {"fields", "assignee", "displayName"});
  out.updated = text_or(issue, {"fields", "updated"}, "");
  out.description = text_at(issue, {"fields", "description"});
  if (const Json* labels = at_path(issue, {"fields", "labels"})) out.labels = json_string_array_to_list(*labels);
  out.sprint = last_sprint_name(issue);
  return out;
}

JiraIssueDetail jira_issue_detail_from_json(const Json& issue) {
  JiraIssueDetail out;
  out.issue = jira_issue_from_json(issue);
  out.reporter = text_at(issue, {"fields", "reporter", "displayName"});
  out.epic = text_at(issue, {"fields", "customfield_10014"});
  if (const Json* comments = at_path(issue, {"fields", "comment", "comments"})) {
    out.comments = jira_comment_from_json(*comments);
  }
  return out;
}

std::vector<std::string> json_string_array_to_list(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const Json& element : array) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

std::vector<JiraComment> jira_comment_from_json(const Json& comments) {
  constexpr size_t kKept = 5;
  std::vector<JiraComment> out;
  if (!comments.is_array()) return out;
  const size_t first = comments.size() > kKept ? comments.size() - kKept : 0;
  out.reserve(comments.size() - first);
  for (size_t i = first; i < comments.size(); ++i) {
    const Json& element = comments[i];
    out.push_back(JiraComment{
        text_or(element, {"id"}, ""),
        text_or(element, {"author", "displayName"}, ""),
        text_or(element, {"body"}, ""),
        text_or(element, {"created"}, ""),
    });
  }
  return out;
}

Json jira_issue_to_json(const JiraIssue& issue) {
  Json out = Json::object();
  out["key"] = issue.key;
  out["summary"] = issue.summary;
  out["status"] = issue.status;
  out["status_category"] = issue.status_category;
  out["priority"] = issue.priority;
  out["issue_type"] = issue.issue_type;
  out["project"] = issue.project;
  out["project_key"] = issue.project_key;
  put_optional(out, "assignee", issue.assignee);
  out["updated"] = issue.updated;
  put_optional(out, "description", issue.description);
  out["labels"] = issue.labels;
  put_optional(out, "sprint", issue.sprint);
  return out;
}

Json jira_issue_detail_to_json(const JiraIssueDetail& detail) {
  Json out = jira_issue_to_json(detail.issue);
  put_optional(out, "reporter", detail.reporter);
  put_optional(out, "epic", detail.epic);
  Json comments = Json::array();
  for (const auto& comment : detail.comments) comments.push_back(comment_to_json(comment));
  out["comments"] = std::move(comments);
  return out;
}

Json jira_issues_page_to_json(const JiraIssuesPage& page) {
  Json issues = Json::array();
  for (const auto& issue : page.issues) issues.push_back(jira_issue_to_json(issue));
  Json out = Json::object();
  out["issues"] = std::move(issues);
  out["fetched_at"] = page.fetched_at;
  return out;
}

}  // namespace tarvo
