#include "jira/accounts_file.h"

namespace tarvo {
namespace {

struct JiraAccountsFile {
  std::vector<JiraAccountConfig> accounts;
};

const JsonFields<JiraAccountsFile>& json_fields_for(const JiraAccountsFile*) {
  static const JsonFields<JiraAccountsFile> fields("JiraAccountsFile",
                                                   {json_defaulted_field("accounts", &JiraAccountsFile::accounts)});
  return fields;
}

}  // namespace

Result<std::vector<JiraAccountConfig>> parse_jira_accounts_text(std::string_view text) {
  auto parsed = parse_json_mapped(text);
  if (!parsed) return parsed.take_error();
  // The parsed value keeps the last of two equal keys; a member the records
  // know given twice makes the file unreadable.
  if (auto duplicate = parsed->source.first_duplicate_field(
          {{"", json_fields_of<JiraAccountsFile>().names()}, {"/accounts/*", json_fields_of<JiraAccountConfig>().names()}})) {
    return fail(duplicate_field_text(*duplicate));
  }
  auto file = json_fields_of<JiraAccountsFile>().read(parsed->value);
  if (!file) return file.take_error();
  return std::move(file->accounts);
}

std::string render_jira_accounts_text(const std::vector<JiraAccountConfig>& accounts) {
  return to_pretty_json(json_write(JiraAccountsFile{accounts}));
}

}  // namespace tarvo
