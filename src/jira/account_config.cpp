#include "jira/account_config.h"

namespace tarvo {
namespace {

std::optional<std::string> read_optional_text(const Json& member, std::string* error) {
  if (member.is_null()) return std::nullopt;
  if (!member.is_string()) {
    *error = json_type_error(member, "a string");
    return std::nullopt;
  }
  return member.get<std::string>();
}

}  // namespace

Result<JiraAccountConfig> jira_account_config_arg(const Json& value) {
  if (!value.is_object()) return fail(json_type_error(value, "struct JiraAccountConfig"));

  JiraAccountConfig account;
  bool has_id = false, has_url = false, has_auth = false;
  std::string error;
  // Members are checked in the order they come; the first bad kind wins over
  // a missing member, which is only looked for at the end.
  for (const auto& [key, member] : value.items()) {
    std::string* text_target = nullptr;
    if (key == "id") {
      text_target = &account.id;
      has_id = true;
    } else if (key == "jira_url") {
      text_target = &account.jira_url;
      has_url = true;
    } else if (key == "auth_type") {
      text_target = &account.auth_type;
      has_auth = true;
    } else if (key == "email") {
      account.email = read_optional_text(member, &error);
    } else if (key == "display_name") {
      account.display_name = read_optional_text(member, &error);
    } else if (key == "connected") {
      if (member.is_boolean()) {
        account.connected = member.get<bool>();
      } else {
        error = json_type_error(member, "a boolean");
      }
    }
    if (text_target) {
      if (member.is_string()) {
        *text_target = member.get<std::string>();
      } else {
        error = json_type_error(member, "a string");
      }
    }
    if (!error.empty()) return fail(error);
  }
  if (!has_id) return fail("missing field `id`");
  if (!has_url) return fail("missing field `jira_url`");
  if (!has_auth) return fail("missing field `auth_type`");
  return account;
}

Json jira_account_config_to_json(const JiraAccountConfig& account) {
  Json out = Json::object();
  out["id"] = account.id;
  out["jira_url"] = account.jira_url;
  out["auth_type"] = account.auth_type;
  if (account.email) out["email"] = *account.email;
  if (account.display_name) out["display_name"] = *account.display_name;
  out["connected"] = account.connected;
  return out;
}

}  // namespace tarvo
