#include "jira/accounts_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "jira/accounts_file.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "shell/paths.h"

namespace tarvo {
namespace {

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The list for a change: a missing file is an empty store; any other failure
// is an error, so that a change never replaces accounts it could not read.
Result<std::vector<JiraAccountConfig>> read_for_change(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // No file (or no folder that could hold one): nothing stored to keep.
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<JiraAccountConfig>{};
    return fail("read jira-accounts.json: " + last_io_error_text());
  }
  auto text = read_file_text(file);
  if (!text) return fail("read jira-accounts.json: " + text.error());
  auto accounts = parse_jira_accounts_text(*text);
  if (!accounts) return fail("parse jira-accounts.json: " + accounts.error());
  return accounts;
}

Status write_accounts(const std::filesystem::path& file, const std::vector<JiraAccountConfig>& accounts) {
  if (auto made = create_dir_all(file.parent_path()); !made) return fail("create dir: " + made.error());
  return write_file_atomic(file, render_jira_accounts_text(accounts));
}

}  // namespace

std::vector<JiraAccountConfig> load_jira_accounts() {
  auto file = jira_accounts_path();
  if (!file || !path_exists(*file)) return {};
  auto text = read_file_text(*file);
  if (!text) return {};
  auto accounts = parse_jira_accounts_text(*text);
  if (!accounts) return {};
  return std::move(accounts).value();
}

Status save_jira_accounts(const std::vector<JiraAccountConfig>& accounts) {
  auto file = jira_accounts_path();
  if (!file) return file.take_error();
  std::lock_guard lock(store_mutex());
  return write_accounts(*file, accounts);
}

Status update_jira_accounts(const std::function<bool(std::vector<JiraAccountConfig>&)>& change) {
  auto file = jira_accounts_path();
  if (!file) return file.take_error();
  std::lock_guard lock(store_mutex());
  auto accounts = read_for_change(*file);
  if (!accounts) return accounts.take_error();
  if (!change(*accounts)) return {};
  return write_accounts(*file, *accounts);
}

}  // namespace tarvo
