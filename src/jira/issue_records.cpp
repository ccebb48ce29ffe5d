/*
 * Maps Jira's nested JSON into flat records and describes how those records are written back as
 * JSON. The mapping goes through at_path and the text helpers built on it, so a missing member and
 * one of the wrong kind both end in a fallback. A detail reuses the issue mapping and adds its own
 * parts. The page builder writes issues straight into text, and relies on the page's field table
 * to give the text before and after them.
 */
#include "jira/issue_records.h"

#include <initializer_list>
#include <string_view>

namespace tarvo {
namespace {

// The value at a path of member names, or nullptr when any step is missing
// or not an object.
const Json* at_path(const Json& value, std::initializer_list<std::string_view> path) {
  // The result points into `value` and is valid only while that value lives unchanged.
  const Json* current = &value;
  for (std::string_view name : path) {
    current = json_get(*current, name);
    if (!current) return nullptr;
  }
  return current;
}

std::optional<std::string> text_at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* found = at_path(value, path);
  // A JSON null is not a string either, so an unassigned issue gives no assignee.
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The fallback stands in for a missing or non-text value only; an empty text from Jira is kept, so
// a priority named "" does not become "Medium".
std::string text_or(const Json& value, std::initializer_list<std::string_view> path, std::string fallback) {
  auto text = text_at(value, path);
  return text ? std::move(*text) : std::move(fallback);
}

std::optional<std::string> last_sprint_name(const Json& issue) {
  const Json* sprints = at_path(issue, {"fields", "customfield_10020"});
  // The emptiness test must come before back(), which has no defined result on an empty array.
  if (!sprints || !sprints->is_array() || sprints->empty()) return std::nullopt;
  // Only the last entry is tried: if it has no name, the result is none even when earlier entries
  // have one.
  return text_at(sprints->back(), {"name"});
}

}  // namespace

// For {"key":"A-1","fields":{"status":{"name":"Open"}}} the status is "Open", the category "new",
// the priority "Medium" and the type "Task". The other plain texts are empty, and assignee,
// description and sprint are absent.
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
  // A missing member leaves the list empty, as does one that is not an array.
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

// For example ["a", 1, "b"] gives "a" and "b".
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
  // The comparison guards the unsigned subtraction, which would wrap to a huge index for 3 - 5.
  // With 8 comments `first` is 3 and indexes 3 to 7 are kept; with 3 comments it is 0.
  const size_t first = comments.size() > kKept ? comments.size() - kKept : 0;
  out.reserve(comments.size() - first);
  for (size_t i = first; i < comments.size(); ++i) {
    const Json& element = comments[i];
    // An element of an unexpected kind still yields a comment, with four empty texts, so the count
    // matches the elements visited.
    out.push_back(JiraComment{
        text_or(element, {"id"}, ""),
        text_or(element, {"author", "displayName"}, ""),
        text_or(element, {"body"}, ""),
        text_or(element, {"created"}, ""),
    });
  }
  return out;
}

const JsonFields<JiraIssue>& json_fields_for(const JiraIssue*) {
  static const JsonFields<JiraIssue> fields("JiraIssue", {
      json_field("key", &JiraIssue::key),
      json_field("summary", &JiraIssue::summary),
      json_field("status", &JiraIssue::status),
      json_field("status_category", &JiraIssue::status_category),
      json_field("priority", &JiraIssue::priority),
      json_field("issue_type", &JiraIssue::issue_type),
      json_field("project", &JiraIssue::project),
      json_field("project_key", &JiraIssue::project_key),
      json_optional_field("assignee", &JiraIssue::assignee),
      json_field("updated", &JiraIssue::updated),
      json_optional_field("description", &JiraIssue::description),
      json_field("labels", &JiraIssue::labels),
      json_optional_field("sprint", &JiraIssue::sprint),
  });
  return fields;
}

const JsonFields<JiraComment>& json_fields_for(const JiraComment*) {
  static const JsonFields<JiraComment> fields("JiraComment", {
      json_field("id", &JiraComment::id),
      json_field("author", &JiraComment::author),
      json_field("body", &JiraComment::body),
      json_field("created", &JiraComment::created),
  });
  return fields;
}

// Flattening puts the issue's members at the top level, so a reader finds "key" beside "reporter"
// and not under "issue".
const JsonFields<JiraIssueDetail>& json_fields_for(const JiraIssueDetail*) {
  static const JsonFields<JiraIssueDetail> fields("JiraIssueDetail", {
      json_flattened_field(&JiraIssueDetail::issue),
      json_optional_field("reporter", &JiraIssueDetail::reporter),
      json_optional_field("epic", &JiraIssueDetail::epic),
      json_field("comments", &JiraIssueDetail::comments),
  });
  return fields;
}

// JiraIssuesPageText searches the text of this table for the first "[]". The issues must therefore
// stay ahead of any member whose text could contain these two characters.
const JsonFields<JiraIssuesPage>& json_fields_for(const JiraIssuesPage*) {
  static const JsonFields<JiraIssuesPage> fields("JiraIssuesPage", {
      json_field("issues", &JiraIssuesPage::issues),
      json_field("fetched_at", &JiraIssuesPage::fetched_at),
  });
  return fields;
}

// The frame around the issues comes from the page's own field table: the
// text of a page without issues, split inside its empty list.
JiraIssuesPageText::JiraIssuesPageText() : text_(json_text(JiraIssuesPage{})) {
  // The empty page is {"issues":[],"fetched_at":""}. The "[]" starts at 10, so `issues_at_` is 11
  // and the text is cut to {"issues":[ with the list left open.
  issues_at_ = text_.find("[]") + 1;
  text_.resize(issues_at_);
}

// Cutting back to the open list also makes the next issue the first again, so it gets no comma.
void JiraIssuesPageText::restart() { text_.resize(issues_at_); }

void JiraIssuesPageText::add(const JiraIssue& issue) {
  // Text beyond the opening means that an issue is already there: the first is added without a
  // comma, each later one after a comma.
  if (text_.size() > issues_at_) text_ += ',';
  append_json_value(text_, issue);
}

std::string JiraIssuesPageText::finish(std::string_view fetched_at) && {
  // A second empty page, now with the real time, supplies the ending, so the time is written by
  // the same JSON code as in a whole page. For "epoch:5" the part from the closing bracket on is
  // ],"fetched_at":"epoch:5"}.
  const std::string frame = json_text(JiraIssuesPage{{}, std::string(fetched_at)});
  text_.append(frame, frame.find("[]") + 1);
  // The text is moved out, so the builder must not be used for another page afterwards.
  return std::move(text_);
}

}  // namespace tarvo
