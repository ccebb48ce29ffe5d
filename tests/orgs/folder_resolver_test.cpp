/*
 * Checks how a FolderResolver turns a relative file name into the path where the file belongs,
 * following the user's links but not links recorded in MadeLinks that lead out of the root. One
 * resolver remembers the folders it has found, so the tests ask for several files of the same
 * folder in turn and compare the answers. The fixture builds the tree and the link record before
 * any resolver is created.
 */
#include "orgs/folder_resolver.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The answer of one file_text call. An empty path means either a failed call or a call that
// succeeded without giving a path; file_of reports the first as a test failure.
struct Found {
  std::optional<std::string> path;
  bool exists = false;
  bool made = false;
};

Found file_of(FolderResolver& paths, std::string_view relative, bool create) {
  Found out;
  auto text = paths.file_text(relative, create, &out.exists, &out.made);
  EXPECT_TRUE(text.ok()) << relative << ": " << text.error();
  if (text.ok()) out.path = *text;
  return out;
}

class FolderResolverTest : public ::testing::Test {
 protected:
  TempDir temp;
  // Members are initialised in the order they are declared, so temp must stay above top, and top
  // above everything built from it.
  const fs::path top = fs::canonical(temp.path());
  const fs::path root = top / "claude";
  const fs::path elsewhere = top / "dotfiles";
  std::unique_ptr<MadeLinks> links = std::move(MadeLinks::load(top / "archive-links")).value();

  void SetUp() override {
    fs::create_directories(root / "skills" / "plain");
    fs::create_directories(elsewhere / "mine");
    // The user's own link, leading out of the folder: followed where it leads.
    fs::create_symlink(elsewhere / "mine", root / "skills" / "linked");
    // A link an archive made, leading out: never followed.
    fs::create_symlink(elsewhere, root / "skills" / "escape");
    // lstat reads the link itself, where stat would follow it. The record needs the device and
    // inode of the link, not those of the folder it points to.
    struct stat st {};
    ASSERT_EQ(::lstat((root / "skills" / "escape").c_str(), &st), 0);
    ASSERT_TRUE(links->add(st.st_dev, st.st_ino, root / "skills" / "escape", elsewhere.native()).ok());
  }
};

// The second file of a folder takes the short way: it must land where the
// first one's folder was found, whatever the way there.
TEST_F(FolderResolverTest, EveryFileOfAFolderLandsWhereTheFolderWasFound) {
  struct Case {
    const char* first;
    const char* second;
    std::string expected;  // the second file's path
    bool exists;
  };
  const Case cases[] = {
      {"skills/plain/a.md", "skills/plain/b.md", (root / "skills/plain/b.md").native(), true},
      {"skills/linked/a.md", "skills/linked/b.md", (elsewhere / "mine/b.md").native(), true},
      {"skills/linked/a.md", "skills//linked/./c.md", (elsewhere / "mine/c.md").native(), true},
      {"skills/missing/a.md", "skills/missing/b.md", (root / "skills/missing/b.md").native(), false},
  };
  // The pass that makes no folders has to run first: the other one leaves skills/missing on disk,
  // and the expected exists of false would no longer hold.
  for (const bool create : {false, true}) {
    for (const Case& each : cases) {
      SCOPED_TRACE(std::string(each.second) + (create ? " (making folders)" : ""));
      // A new resolver for each case, so the first file is looked up afresh and only the second
      // can profit from it.
      FolderResolver paths(root, *links);
      const Found first = file_of(paths, each.first, create);
      const Found second = file_of(paths, each.second, create);
      EXPECT_EQ(second.path, each.expected);
      EXPECT_EQ(second.exists, each.exists || create);
      // The short way must report the same flags as the full walk. For skills/missing both files
      // give exists false without create, and true with it.
      EXPECT_EQ(second.exists, first.exists);
      EXPECT_EQ(second.made, first.made);
    }
  }
  EXPECT_TRUE(fs::is_directory(root / "skills/missing"));
}

TEST_F(FolderResolverTest, AFolderFoundMissingIsMadeOnceAWalkMakesFolders) {
  FolderResolver paths(root, *links);
  // Asked twice on purpose: a folder remembered as missing must not stay missing once a later call
  // may create it.
  EXPECT_FALSE(file_of(paths, "skills/new/deep/a.md", false).exists);
  EXPECT_FALSE(file_of(paths, "skills/new/deep/b.md", false).exists);
  const Found made = file_of(paths, "skills/new/deep/c.md", true);
  EXPECT_TRUE(made.exists);
  EXPECT_TRUE(made.made);
  EXPECT_TRUE(fs::is_directory(root / "skills/new/deep"));
  const Found again = file_of(paths, "skills/new/deep/d.md", true);
  EXPECT_TRUE(again.exists);
  // The folder was made for c.md, yet d.md gets made as true as well: the flag tells of the
  // folder's origin under this resolver, not of this one call.
  EXPECT_TRUE(again.made);
  EXPECT_EQ(again.path, (root / "skills/new/deep/d.md").native());
}

TEST_F(FolderResolverTest, AFolderBehindALinkAnArchiveMadeLeadingOutIsNeverAnswered) {
  FolderResolver paths(root, *links);
  for (const char* file : {"skills/escape/mine/a.md", "skills/escape/mine/b.md"}) {
    for (const bool create : {false, true}) {
      // The refusal is a successful result holding no path, not an error. It is asked for with and
      // without create, and for two files, so that a remembered folder cannot slip through either.
      auto text = paths.file_text(file, create);
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_FALSE(text->has_value()) << file << " -> " << **text;
    }
  }
  EXPECT_FALSE(fs::exists(elsewhere / "mine" / "a.md"));
}

}  // namespace
}  // namespace tarvo
