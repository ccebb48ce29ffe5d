/*
 * Turns a search answer's text into issue records in one pass over the parser's events, and writes
 * a page of such records as JSON text. Each key event chooses where the coming value goes, each
 * value event fills that place or drops the value, and the end of an element of the issues list
 * turns the draft into a record. When the event pass fails, the general reader goes over the whole
 * text again and supplies either the issues or the error. The writing half adds up a size first,
 * then appends all the members to one string.
 */
#include "jira/search_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/command.h"

namespace tarvo {
namespace {

// The containers of a search answer the mapping looks into; `other` is any
// container whose content no member comes from.
enum class Role : uint8_t {
  root,
  // The roles issues, labels and sprints go to arrays only, through `next_list_`; the other roles,
  // `other` aside, go to objects only.
  issues,
  issue,
  fields,
  status,
  category,
  priority,
  issuetype,
  project,
  assignee,
  labels,
  sprints,
  sprint,
  other,
};

// The same limit as the JSON reader's, so that both accept the same texts.
constexpr size_t kMaxNesting = 128;

// One issue while its members arrive; a member given twice keeps the later
// value, so every key first forgets what its earlier value gave.
struct IssueDraft {
  std::optional<std::string> key, summary, status, status_category, priority, issue_type, project, project_key,
      assignee, updated, description, sprint;
  std::vector<std::string> labels;

  void forget_fields() {
    // The key stands beside "fields" in the issue, not inside it, so it is carried over the reset.
    // A second "fields" member thus replaces the first one whole.
    std::optional<std::string> kept = std::move(key);
    *this = IssueDraft();
    key = std::move(kept);
  }

  // Absent members get their defaults here, so an issue without a priority ends as "Medium". The
  // assignee, description and sprint stay optional, which keeps their absence visible to
  // write_issue. The call moves the texts out of the draft; the next element starts with a fresh
  // one.
  JiraIssue finish() && {
    JiraIssue out;
    out.key = std::move(key).value_or("");
    out.summary = std::move(summary).value_or("");
    out.status = std::move(status).value_or("");
    out.status_category = std::move(status_category).value_or("new");
    out.priority = std::move(priority).value_or("Medium");
    out.issue_type = std::move(issue_type).value_or("Task");
    out.project = std::move(project).value_or("");
    out.project_key = std::move(project_key).value_or("");
    out.assignee = std::move(assignee);
    out.updated = std::move(updated).value_or("");
    out.description = std::move(description);
    out.labels = std::move(labels);
    out.sprint = std::move(sprint);
    return out;
  }
};

// Follows the reader's events with a stack of container roles. In an object,
// the last key decides: `slot_` is the text member its value fills (a text
// fills it, any other value leaves it empty), `next_` the role its value takes
// when it is an object, `next_list_` when it is an array. In a list, the
// list's role decides its elements'.
class SearchReader : public JsonEventTypes {
 public:

  // False when the text is malformed or a handler returned false. The issues gathered until then
  // are incomplete, so take() may follow only a true answer.
  bool run(std::string_view text) {
    return Json::sax_parse(text.data(), text.data() + text.size(), this);
  }

  std::vector<JiraIssue> take() { return std::move(issues_); }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t) { return scalar(); }
  bool number_unsigned(number_unsigned_t) { return scalar(); }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  // JSON text has no binary values; the parser's event interface asks for this handler all the
  // same.
  bool binary(binary_t&) { return false; }

  bool string(string_t& value) {
    // A label neither begins nor ends an issue, so a text needs nothing from scalar() here.
    // Elements that are not texts reach scalar() and leave no label.
    if (!stack_.empty() && stack_.back().role == Role::labels) {
      draft_.labels.push_back(std::move(value));
      return true;
    }
    // The slot has to be filled before scalar() clears it.
    if (slot_) *slot_ = std::move(value);
    return scalar();
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    // What the previous key chose is dropped first, so the value of an unknown key finds no place:
    // in {"id":"7","key":"A-1"} the "7" goes nowhere.
    slot_ = nullptr;
    next_ = Role::other;
    next_list_ = Role::other;
    // A key only arrives inside an open object, so the stack is not empty here.
    switch (stack_.back().role) {
      case Role::root:
        if (name == "issues") {
          // Issues of an earlier "issues" member go even when the new value turns out not to be an
          // array; the answer is then an empty list.
          issues_.clear();
          next_list_ = Role::issues;
        }
        break;
      case Role::issue:
        if (name == "key") {
          fill(draft_.key);
        } else if (name == "fields") {
          draft_.forget_fields();
          next_ = Role::fields;
        }
        break;
      case Role::fields:
        if (name == "summary") {
          fill(draft_.summary);
        } else if (name == "status") {
          // Both members come from the one status object, so both are emptied before its value is
          // known: "status":null leaves neither of them set.
          draft_.status.reset();
          draft_.status_category.reset();
          next_ = Role::status;
        } else if (name == "priority") {
          draft_.priority.reset();
          next_ = Role::priority;
        } else if (name == "issuetype") {
          draft_.issue_type.reset();
          next_ = Role::issuetype;
        } else if (name == "project") {
          draft_.project.reset();
          draft_.project_key.reset();
          next_ = Role::project;
        } else if (name == "assignee") {
          draft_.assignee.reset();
          next_ = Role::assignee;
        } else if (name == "updated") {
          fill(draft_.updated);
        } else if (name == "description") {
          fill(draft_.description);
        } else if (name == "labels") {
          draft_.labels.clear();
          next_list_ = Role::labels;
        } else if (name == "customfield_10020") {
          draft_.sprint.reset();
          next_list_ = Role::sprints;
        }
        break;
      case Role::status:
        if (name == "name") {
          fill(draft_.status);
        } else if (name == "statusCategory") {
          draft_.status_category.reset();
          next_ = Role::category;
        }
        break;
      case Role::category:
        if (name == "key") fill(draft_.status_category);
        break;
      case Role::priority:
        if (name == "name") fill(draft_.priority);
        break;
      case Role::issuetype:
        if (name == "name") fill(draft_.issue_type);
        break;
      case Role::project:
        if (name == "name") {
          fill(draft_.project);
        } else if (name == "key") {
          fill(draft_.project_key);
        }
        break;
      case Role::assignee:
        if (name == "displayName") fill(draft_.assignee);
        break;
      case Role::sprint:
        if (name == "name") fill(draft_.sprint);
        break;
      // Inside `other` each key leads to `other` again, so a "key" or "name" deep in an unmapped
      // object cannot reach the draft.
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Emptying comes before the value is seen, so {"summary":"a","summary":null} ends without a
  // summary. The pointer leads into `draft_`, which is only assigned to and never moves, as long
  // as the reader itself stays in place.
  void fill(std::optional<std::string>& member) {
    member.reset();
    slot_ = &member;
  }

  // Called as a value starts, before it is read: an element of the issues
  // list begins an issue; an element of the sprint list replaces the sprint.
  void element_starts() {
    if (stack_.empty()) return;
    if (stack_.back().role == Role::issues) {
      draft_ = IssueDraft{};
    } else if (stack_.back().role == Role::sprints) {
      // The last element decides: [{"name":"S1"},{"name":"S2"}] gives S2, and a null after them
      // would leave no sprint at all.
      draft_.sprint.reset();
    }
  }

  // Runs after a value has ended, when the top of the stack is the container the value stood in.
  // Elements of any kind count, so "issues":[null] gives one record made of defaults.
  void element_ends() {
    if (!stack_.empty() && stack_.back().role == Role::issues) issues_.push_back(std::move(draft_).finish());
  }

  // A value without content of its own starts and ends at once, so both element steps run here.
  // For containers they are split between open() and close().
  bool scalar() {
    slot_ = nullptr;
    element_starts();
    element_ends();
    next_ = next_list_ = Role::other;
    return true;
  }

  bool open(bool object) {
    // With 128 containers open the next one is refused. That ends the event pass, and the general
    // reader decides about the text.
    if (stack_.size() >= kMaxNesting) return false;
    slot_ = nullptr;
    // Must run before the push, while the top of the stack is still the parent.
    element_starts();
    Role role = Role::other;
    if (stack_.empty()) {
      // A root that is an array keeps `other`, so nothing below it is taken for an issue.
      if (object) role = Role::root;
    } else if (stack_.back().object) {
      // The key could not know which kind of value follows, so it left one role for each:
      // "issues":{} takes `next_`, which is `other`, and yields no issues.
      role = object ? next_ : next_list_;
    } else if (stack_.back().role == Role::issues) {
      // An array as an element gets `other`: its content is ignored, yet it still counts as an
      // issue.
      if (object) role = Role::issue;
    } else if (stack_.back().role == Role::sprints) {
      if (object) role = Role::sprint;
    }
    stack_.push_back({role, object});
    next_ = next_list_ = Role::other;
    return true;
  }

  bool close() {
    // The pop comes first, so that element_ends() sees the list around the closed element and not
    // the element itself.
    stack_.pop_back();
    slot_ = nullptr;
    element_ends();
    next_ = next_list_ = Role::other;
    return true;
  }

  struct Frame {
    Role role;
    // Kept apart from the role because `other` stands for objects and arrays alike, and only in an
    // object do `next_` and `next_list_` apply.
    bool object;
  };
  std::vector<Frame> stack_;
  std::vector<JiraIssue> issues_;
  IssueDraft draft_;
  // Points into `draft_` from a key to its value, and is null at any other time.
  std::optional<std::string>* slot_ = nullptr;
  Role next_ = Role::other;
  Role next_list_ = Role::other;
};

// Starts with a comma, so another member must come before it. The name is written as it is and
// must need no escaping; only the value is escaped.
void write_text_member(std::string& out, std::string_view name, std::string_view value) {
  out += ",\"";
  out += name;
  out += "\":";
  append_json_string(out, value);
}

// The key is written without a comma and opens the object, so each later member can bring its own.
// An absent assignee, description or sprint is left out, not written as null.
void write_issue(std::string& out, const JiraIssue& issue) {
  out += "{\"key\":";
  append_json_string(out, issue.key);
  write_text_member(out, "summary", issue.summary);
  write_text_member(out, "status", issue.status);
  write_text_member(out, "status_category", issue.status_category);
  write_text_member(out, "priority", issue.priority);
  write_text_member(out, "issue_type", issue.issue_type);
  write_text_member(out, "project", issue.project);
  write_text_member(out, "project_key", issue.project_key);
  if (issue.assignee) write_text_member(out, "assignee", *issue.assignee);
  write_text_member(out, "updated", issue.updated);
  if (issue.description) write_text_member(out, "description", *issue.description);
  out += ",\"labels\":[";
  for (size_t i = 0; i < issue.labels.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, issue.labels[i]);
  }
  out += ']';
  if (issue.sprint) write_text_member(out, "sprint", *issue.sprint);
  out += '}';
}

}  // namespace

Result<std::vector<JiraIssue>> jira_search_issues(std::string_view text) {
  try {
    SearchReader reader;
    if (reader.run(text)) return reader.take();
  } catch (const std::exception&) {
    // The general reader below words the failure.
  }
  // Refused or failed: the general reader gives the error text it always gave.
  auto value = parse_json(text);
  // A text can pass here although the event pass gave up, for example after an exception; its
  // issues are then mapped from the parsed value.
  if (!value) return value.take_error();
  std::vector<JiraIssue> issues;
  const Json* list = json_get(*value, "issues");
  if (list && list->is_array()) {
    issues.reserve(list->size());
    for (const Json& issue : *list) issues.push_back(jira_issue_from_json(issue));
  }
  return issues;
}

Json jira_issues_page_answer(const JiraIssuesPage& page) {
  // An estimate that spares the string repeated growth: 64 and 160 leave room for names and
  // punctuation, and a label counts its two quotes and a comma, so "ui" takes 5. Escapes may need
  // more, in which case the string grows by itself.
  size_t size = 64 + page.fetched_at.size();
  for (const JiraIssue& issue : page.issues) {
    size += 160 + issue.key.size() + issue.summary.size() + issue.status.size() + issue.status_category.size() +
            issue.priority.size() + issue.issue_type.size() + issue.project.size() + issue.project_key.size() +
            issue.updated.size() + issue.assignee.value_or("").size() + issue.description.value_or("").size() +
            issue.sprint.value_or("").size();
    for (const auto& label : issue.labels) size += label.size() + 3;
  }
  std::string out;
  out.reserve(size);
  out += "{\"issues\":[";
  for (size_t i = 0; i < page.issues.size(); ++i) {
    if (i > 0) out += ',';
    write_issue(out, page.issues[i]);
  }
  out += "],\"fetched_at\":";
  append_json_string(out, page.fetched_at);
  out += '}';
  return written_answer(std::vector<std::uint8_t>(out.begin(), out.end()));
}

}  // namespace tarvo
