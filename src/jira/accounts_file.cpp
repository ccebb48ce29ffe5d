#include "jira/accounts_file.h"

#include <array>

#include "platform/json_source_map.h"

namespace tarvo {
namespace {

constexpr std::array<std::string_view, 6> kAccountMembers = {"id",           "jira_url", "auth_type", "email",
                                                             "display_name", "connected"};

bool is_account_member(const std::string& name) {
  for (auto member : kAccountMembers) {
    if (member == name) return true;
  }
  return false;
}

// "/accounts/<index>": one account record.
bool is_account_record(const std::string& pointer) {
  static const std::string prefix = "/accounts/";
  return pointer.size() > prefix.size() && pointer.rfind(prefix, 0) == 0 &&
         pointer.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

Result<std::vector<JiraAccountConfig>> parse_jira_accounts_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.take_error();
  const Json& file = *parsed;
  if (!file.is_object()) return fail(json_type_error(file, "struct JiraAccountsFile"));

  // The parsed value keeps the last of two equal keys; a member the records
  // know given twice makes the file unreadable.
  for (const auto& duplicate : map_json_source(text).duplicates) {
    const bool file_member = duplicate.object.empty() && duplicate.key == "accounts";
    if (file_member || (is_account_record(duplicate.object) && is_account_member(duplicate.key))) {
      return fail("duplicate field `" + duplicate.key + "`");
    }
  }

  std::vector<JiraAccountConfig> accounts;
  const Json* list = json_get(file, "accounts");
  if (!list) return accounts;
  if (!list->is_array()) return fail(json_type_error(*list, "a sequence"));
  for (const Json& element : *list) {
    auto account = jira_account_config_arg(element);
    if (!account) return account.take_error();
    accounts.push_back(std::move(account).value());
  }
  return accounts;
}

std::string render_jira_accounts_text(const std::vector<JiraAccountConfig>& accounts) {
  Json list = Json::array();
  for (const auto& account : accounts) list.push_back(jira_account_config_to_json(account));
  Json file = Json::object();
  file["accounts"] = std::move(list);
  return to_pretty_json(file);
}

}  // namespace tarvo
