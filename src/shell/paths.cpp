/*
 * Joins fixed names onto a known folder that is asked for on every call: the user profile for the
 * first two paths, roaming application data for the other two. Each lookup is tested before it is
 * dereferenced, and a caller sees only the fixed text.
 */
#include "shell/paths.h"

#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> claude_root_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home directory");
  return *profile / ".claude";
}

Result<std::filesystem::path> sessions_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home dir");
  return *profile / ".tarvo-dev" / "sessions";
}

Result<std::filesystem::path> orgs_store_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "orgs.json";
}

Result<std::filesystem::path> jira_accounts_path() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return *roaming / "tarvo-dev" / "jira-accounts.json";
}

}  // namespace tarvo
