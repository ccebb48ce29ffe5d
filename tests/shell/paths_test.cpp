#include <gtest/gtest.h>

#include <algorithm>

#include "shell/paths.h"
#include "shell/walks.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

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

std::vector<std::string> relative_sorted(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Walks, FilesAtAnyDepthLinksToFilesButNoLinkedFolders) {
  TempDir dir;
  const auto root = dir.path() / "root";
  write_text(root / "a.txt", "a");
  write_text(root / "b.md", "b");
  write_text(root / "sub" / "c.txt", "c");
  write_text(dir.path() / "outside" / "d.txt", "d");
  fs::create_directory_symlink(dir.path() / "outside", root / "linked-folder");
  fs::create_symlink(root / "a.txt", root / "link-to-a");
  fs::create_symlink(root / "gone", root / "dangling");
  fs::create_directories(root / "empty");

  EXPECT_EQ(relative_sorted(walk_regular_files(root), root),
            (std::vector<std::string>{"a.txt", "b.md", "link-to-a", "sub/c.txt"}));

  auto names = dir_file_names(root);
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "b.md", "link-to-a"}));
}

TEST(Walks, EdgeStarts) {
  TempDir dir;
  EXPECT_TRUE(walk_regular_files(dir.path() / "missing").empty());
  EXPECT_TRUE(walk_regular_files(dir.path()).empty());
  EXPECT_TRUE(dir_file_names(dir.path())->empty());
  write_text(dir.path() / "single", "x");
  EXPECT_EQ(walk_regular_files(dir.path() / "single"), std::vector<fs::path>{dir.path() / "single"});
  auto missing = dir_file_names(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Walks, NamesThatAreNotUtf8AreReplaced) {
  TempDir dir;
  write_text(dir.path() / "caf\xE9.md", "x");
  auto names = dir_file_names(dir.path());
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"caf\xEF\xBF\xBD.md"});
  // The walk answers the real path, which still opens.
  const auto files = walk_regular_files(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(files[0]));
}

TEST(Walks, UnreadableFoldersAreSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  write_text(dir.path() / "open" / "a", "a");
  write_text(dir.path() / "closed" / "b", "b");
  fs::permissions(dir.path() / "closed", fs::perms::none);
  EXPECT_EQ(relative_sorted(walk_regular_files(dir.path()), dir.path()), std::vector<std::string>{"open/a"});
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
}

}  // namespace
}  // namespace tarvo
