#include <gtest/gtest.h>

#include <algorithm>

#include "platform/walks.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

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
