#include <gtest/gtest.h>

#include "assistants/session_folder.h"
#include "jira/accounts_store.h"
#include "orgs/claude_root.h"
#include "orgs/orgs_store.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::ScopedEnv;

TEST(Paths, FollowTheKnownFolders) {
  ScopedEnv home("HOME", "/home/ana");
  {
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(*claude_root_dir(), "/home/ana/.claude");
    EXPECT_EQ(*sessions_dir(), "/home/ana/.tarvo-dev/sessions");
    EXPECT_EQ(*orgs_store_path(), "/home/ana/.config/tarvo-dev/orgs.json");
    EXPECT_EQ(*jira_accounts_path(), "/home/ana/.config/tarvo-dev/jira-accounts.json");
  }
  ScopedEnv config("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(*orgs_store_path(), "/xdg/tarvo-dev/orgs.json");
}

TEST(Paths, EachRoutineHasItsOwnTextWhenTheFolderIsUnavailable) {
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("relative/home")}) {
    ScopedEnv unset_home("HOME", home);
    ScopedEnv unset_config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(claude_root_dir().error(), "Cannot determine home directory");
    EXPECT_EQ(sessions_dir().error(), "Cannot determine home dir");
    EXPECT_EQ(orgs_store_path().error(), "Cannot determine config directory");
    EXPECT_EQ(jira_accounts_path().error(), "Cannot determine config directory");
  }
  // The roaming folder stands on its own when XDG_CONFIG_HOME is set.
  ScopedEnv unset_home("HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(*jira_accounts_path(), "/xdg/tarvo-dev/jira-accounts.json");
}

}  // namespace
}  // namespace tarvo
