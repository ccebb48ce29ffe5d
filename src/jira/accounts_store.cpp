#include "jira/accounts_store.h"

#include "jira/accounts_file.h"
#include "platform/json_store.h"
#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> jira_accounts_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "jira-accounts.json";
}

namespace {

// A missing file is an empty store. Readers take any other failure as the
// empty list too; a change refuses it, so that it never replaces accounts it
// could not read.
const JsonStore<std::vector<JiraAccountConfig>>& accounts_store() {
  static const JsonStore<std::vector<JiraAccountConfig>> store(
      JsonStoreFile(jira_accounts_path, {"read jira-accounts.json: ", "parse jira-accounts.json: ", "create dir: ", ""},
                    /*unqueryable_is_missing=*/false),
      parse_jira_accounts_text, render_jira_accounts_text,
      JsonStore<std::vector<JiraAccountConfig>>::Damaged::refuses_change);
  return store;
}

}  // namespace

std::vector<JiraAccountConfig> load_jira_accounts() { return accounts_store().load_or_empty(); }

Status save_jira_accounts(const std::vector<JiraAccountConfig>& accounts) { return accounts_store().save(accounts); }

Status update_jira_accounts(const std::function<bool(std::vector<JiraAccountConfig>&)>& change) {
  return accounts_store().change([&](std::vector<JiraAccountConfig>& accounts) -> Result<bool> {
    return change(accounts);
  });
}

}  // namespace tarvo
