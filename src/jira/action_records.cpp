#include "jira/action_records.h"

namespace tarvo {
namespace {

std::string text_member(const Json* value, const char* name) {
  const Json* member = value ? json_get(*value, name) : nullptr;
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

Json ok_result_to_json(const OkResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  if (result.error) out["error"] = *result.error;
  return out;
}

std::vector<JiraTransition> jira_transitions_from_json(const Json& transitions) {
  std::vector<JiraTransition> out;
  if (!transitions.is_array()) return out;
  for (const Json& element : transitions) {
    out.push_back(JiraTransition{
        text_member(&element, "id"),
        text_member(&element, "name"),
        text_member(json_get(element, "to"), "name"),
    });
  }
  return out;
}

Json jira_transitions_to_json(const std::vector<JiraTransition>& transitions) {
  Json out = Json::array();
  for (const auto& transition : transitions) {
    Json item = Json::object();
    item["id"] = transition.id;
    item["name"] = transition.name;
    item["to_status"] = transition.to_status;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tarvo
