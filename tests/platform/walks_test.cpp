/*
 * Builds small folder trees and checks three listings of them. walk_regular_files goes to any
 * depth and gives paths, dir_file_names gives the names directly in one folder, and
 * subfolder_file_names gives the names in each direct subfolder. They treat trouble differently:
 * the walk passes over what it can't open, while the other two return the system's error text.
 * Tests sort file names before comparing, and tests that depend on permissions check first whether
 * they run as root.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/walks.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Paths relative to `base` keep the temporary folder's name out of the expected values, and
// sorting makes the comparison independent of the order of the walk.
std::vector<std::string> relative_sorted(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

// "outside" lies beside the root, so d.txt could be reached only through the linked folder. Its
// absence from the result shows that the link was not followed.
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

  // The same rules for links at one level: the link to a file counts, the dangling one doesn't,
  // and sub/c.txt is too deep.
  auto names = dir_file_names(root);
  ASSERT_TRUE(names.ok());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "b.md", "link-to-a"}));
}

// A missing start is an empty result for the walk but an error for dir_file_names. A start that is
// itself a file gives just that file.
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
  // The lone byte E9 becomes EF BF BD, the UTF-8 form of the replacement character. Such a name is
  // for display and no longer opens the file.
  EXPECT_EQ(*names, std::vector<std::string>{"caf\xEF\xBF\xBD.md"});
  // The walk answers the real path, which still opens.
  const auto files = walk_regular_files(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(files[0]));
}

TEST(Walks, UnreadableFoldersAreSkipped) {
  // Permission bits don't hold root back, so the closed folder would be read and the expected list
  // would be wrong.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  write_text(dir.path() / "open" / "a", "a");
  write_text(dir.path() / "closed" / "b", "b");
  fs::permissions(dir.path() / "closed", fs::perms::none);
  EXPECT_EQ(relative_sorted(walk_regular_files(dir.path()), dir.path()), std::vector<std::string>{"open/a"});
  // Gives access back, since without it an ordinary user can't delete the file inside.
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
}

// Sorts the files within each folder but leaves the folders as they came, so that a comparison
// also checks their order.
std::vector<std::pair<std::string, std::vector<std::string>>> listed(const std::vector<FolderFileNames>& folders) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& folder : folders) {
    auto files = folder.files;
    std::sort(files.begin(), files.end());
    out.emplace_back(folder.name, std::move(files));
  }
  return out;
}

TEST(Walks, SubfoldersWithTheirFilesLinksFollowed) {
  TempDir dir;
  const auto root = dir.path() / "root";
  write_text(root / "b" / "SKILL.md", "x");
  write_text(root / "b" / "deeper" / "not-listed.md", "x");
  fs::create_symlink(root / "b" / "SKILL.md", root / "b" / "link-to-file");
  fs::create_symlink(root / "b" / "gone", root / "b" / "dangling");
  write_text(root / "a" / "one", "x");
  fs::create_directories(root / "empty");
  write_text(root / "plain-file", "x");
  write_text(dir.path() / "elsewhere" / "there.md", "x");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "c-linked");
  fs::create_symlink(root / "plain-file", root / "link-to-plain-file");
  fs::create_symlink(root / "nowhere", root / "dangling");

  auto folders = subfolder_file_names(root);
  ASSERT_TRUE(folders.ok()) << folders.error();
  using Listing = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // Folders come in name order. A linked folder appears under the link's name, and an empty one is
  // kept with no files. Plain files, links to them and dangling links in the root are left out, as
  // is the content of b/deeper.
  EXPECT_EQ(listed(*folders), (Listing{{"a", {"one"}},
                                       {"b", {"SKILL.md", "link-to-file"}},
                                       {"c-linked", {"there.md"}},
                                       {"empty", {}}}));

  // Each folder's files are what dir_file_names answers for it.
  for (const auto& folder : *folders) {
    auto files = dir_file_names(root / folder.name);
    ASSERT_TRUE(files.ok());
    std::sort(files->begin(), files->end());
    auto listed_files = folder.files;
    std::sort(listed_files.begin(), listed_files.end());
    EXPECT_EQ(listed_files, *files) << folder.name;
  }

  auto missing = subfolder_file_names(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto not_a_folder = subfolder_file_names(root / "plain-file");
  ASSERT_FALSE(not_a_folder.ok());
  EXPECT_EQ(not_a_folder.error(), "Not a directory (os error 20)");
}

TEST(Walks, ManySubfoldersKeepTheirOrderAndTheirOwnFiles) {
  // Enough folders to be shared among threads, named so that creation order is not byte order.
  TempDir dir;
  constexpr int kFolders = 1500;
  // Creates s1499 first and s0 last. In byte order s10 comes before s2, so neither creation order
  // nor numeric order would pass the check below.
  for (int i = kFolders - 1; i >= 0; --i) {
    const std::string name = "s" + std::to_string(i);
    write_text(dir.path() / name / (name + ".md"), "x");
    if (i % 3 == 0) write_text(dir.path() / name / "extra", "x");
  }
  auto folders = subfolder_file_names(dir.path());
  ASSERT_TRUE(folders.ok());
  ASSERT_EQ(folders->size(), static_cast<size_t>(kFolders));
  EXPECT_TRUE(std::is_sorted(folders->begin(), folders->end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  for (const auto& folder : *folders) {
    // The number in the name tells which files belong there: s42 must hold extra and s42.md, since
    // 42 divides by 3, and s43 only s43.md. Files stored under another folder's name would be
    // noticed.
    const int i = std::stoi(folder.name.substr(1));
    auto files = folder.files;
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected{folder.name + ".md"};
    if (i % 3 == 0) expected.insert(expected.begin(), "extra");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << folder.name;
  }
}

// Unlike the walk, which leaves a closed folder out, this listing fails as a whole, even though
// "open" could be read.
TEST(Walks, ASubfolderThatCannotBeOpenedFailsTheListing) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens every folder";
  TempDir dir;
  write_text(dir.path() / "open" / "a", "a");
  write_text(dir.path() / "closed" / "b", "b");
  fs::permissions(dir.path() / "closed", fs::perms::none);
  auto folders = subfolder_file_names(dir.path());
  // Restored before the assertions, because a failing ASSERT leaves the test at once.
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
  ASSERT_FALSE(folders.ok());
  EXPECT_EQ(folders.error(), "Permission denied (os error 13)");
}

TEST(Walks, ManySubfoldersAreListedEvenWithNoThreadToSpare) {
  // Only root can switch to another user, so this test is skipped where the permission tests run.
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user of its own";
  TempDir dir;
  // Mode 755, so that the user the child switches to can enter and list the folder.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (int i = 0; i < 1500; ++i) write_text(dir.path() / ("s" + std::to_string(i)) / "SKILL.md", "x");
  // The switch of user can't be taken back and the limit would hinder later tests, so both happen
  // in a child.
  const pid_t pid = fork();
  if (pid == 0) {
    // A user nobody else runs as, allowed no process beyond this one.
    const uid_t user = 62000 + static_cast<uid_t>(getpid() % 1000);
    const rlimit one{1, 1};
    // The group goes first, as after setuid the process may no longer change it. Code 126 marks a
    // failed setup, apart from the 1 of a wrong listing.
    if (setgid(user) != 0 || setuid(user) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
    auto folders = subfolder_file_names(dir.path());
    // With no helper thread to be had, the listing must still be complete: 1500 folders, and the
    // last of them with its file.
    _exit(folders && folders->size() == 1500 && folders->back().files == std::vector<std::string>{"SKILL.md"} ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Separates a child ended by a signal, as after an uncaught exception, from one that returned a
  // wrong result.
  ASSERT_TRUE(WIFEXITED(status)) << "the listing ended the program";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tarvo
