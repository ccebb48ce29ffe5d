/*
 * Ties the action records to their JSON members and reads transitions from a received value. That
 * reading is lenient: unsuitable input becomes empty text or an empty list, not an error.
 */
#include "jira/action_records.h"

namespace tarvo {
namespace {

// Accepts null, so that an element without "to" gives an empty to_status.
std::string text_member(const Json* value, const char* name) {
  const Json* member = value ? json_get(*value, name) : nullptr;
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

const JsonFields<OkResult>& json_fields_for(const OkResult*) {
  static const JsonFields<OkResult> fields("OkResult", {
      json_field("ok", &OkResult::ok),
      json_optional_field("error", &OkResult::error),
  });
  return fields;
}

const JsonFields<JiraTransition>& json_fields_for(const JiraTransition*) {
  static const JsonFields<JiraTransition> fields("JiraTransition", {
      json_field("id", &JiraTransition::id),
      json_field("name", &JiraTransition::name),
      json_field("to_status", &JiraTransition::to_status),
  });
  return fields;
}

std::vector<JiraTransition> jira_transitions_from_json(const Json& transitions) {
  std::vector<JiraTransition> out;
  if (!transitions.is_array()) return out;
  for (const Json& element : transitions) {
    // {"id": "31", "name": "Finish", "to": {"name": "Done"}} becomes "31", "Finish", "Done"; a
    // numeric id of 31 would become "".
    out.push_back(JiraTransition{
        text_member(&element, "id"),
        text_member(&element, "name"),
        text_member(json_get(element, "to"), "name"),
    });
  }
  return out;
}

}  // namespace tarvo
