/*
 * Converts the account list between its JSON text and records. Parsing checks the syntax, then the
 * outer object, then repeated members, then each record, and returns at the first failure.
 * Rendering builds the same shape back.
 */
#include "jira/accounts_file.h"

#include "platform/json_source_map.h"

namespace tarvo {

Result<std::vector<JiraAccountConfig>> parse_jira_accounts_text(std::string_view text) {
  auto parsed = parse_json_mapped(text);
  if (!parsed) return parsed.take_error();
  const Json& file = parsed->value;
  if (!file.is_object()) return fail(json_type_error(file, "struct JiraAccountsFile"));

  // The parsed value keeps the last of two equal keys; a member the records
  // know given twice makes the file unreadable.
  if (auto duplicate = parsed->source.first_duplicate_field(
          {{"", {"accounts"}}, {"/accounts/*", {std::begin(kJiraAccountFieldNames), std::end(kJiraAccountFieldNames)}}})) {
    return fail(duplicate_field_text(*duplicate));
  }

  std::vector<JiraAccountConfig> accounts;
  const Json* list = json_get(file, "accounts");
  // So {} gives no accounts, while {"accounts": {}} fails the array check below.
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
  // Made an array up front, so that an empty account list still renders as an "accounts" array,
  // which the parser requires.
  Json list = Json::array();
  for (const auto& account : accounts) list.push_back(jira_account_config_to_json(account));
  Json file = Json::object();
  file["accounts"] = std::move(list);
  return to_pretty_json(file);
}

}  // namespace tarvo
