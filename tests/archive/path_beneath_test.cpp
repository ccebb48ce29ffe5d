#include "platform/path_beneath.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A folder with links of every sort, and where each path really leads.
TEST(ResolveBeneath, FollowsLinksAndRefusesEveryWayOut) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "root";
  fs::create_directories(root / "skills" / "a");
  fs::create_directories(temp.path() / "outside");
  fs::create_symlink(".", root / "d");                       // d -> .
  fs::create_symlink("..", root / "skills" / "up");          // skills/up -> .. (the root)
  fs::create_symlink("a", root / "skills" / "to-a");         // inside
  fs::create_symlink("../../outside", root / "skills" / "out");
  fs::create_symlink((temp.path() / "outside").string(), root / "abs-out");
  fs::create_symlink((root / "skills").string(), root / "abs-in");
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  fs::create_symlink("d/..", root / "via-d");                // d is the root, so d/.. leaves

  const struct {
    const char* relative;
    std::optional<std::string> expected;  // below root; nullopt: refused
  } rows[] = {
      {"skills/a/SKILL.md", "skills/a/SKILL.md"},
      {"./skills/./a", "skills/a"},
      {"new/folder/file", "new/folder/file"},
      {"d/d/d/skills", "skills"},
      {"d/..", std::nullopt},
      {"d/up", "up"},                       // not there yet: taken as it stands
      {"skills/up/skills/a", "skills/a"},
      {"skills/up/..", std::nullopt},
      {"skills/to-a/x", "skills/a/x"},
      {"skills/out/x", std::nullopt},
      {"abs-out/x", std::nullopt},
      {"abs-in/a", "skills/a"},
      {"loop1/x", std::nullopt},
      {"via-d/x", std::nullopt},
      {"skills/a/../../..", std::nullopt},
      {"", ""},
  };
  for (const auto& row : rows) {
    const auto resolved = resolve_beneath(root, row.relative);
    ASSERT_TRUE(resolved.ok()) << row.relative;
    if (!row.expected) {
      EXPECT_FALSE(resolved->has_value()) << row.relative << " -> " << (*resolved)->string();
    } else {
      ASSERT_TRUE(resolved->has_value()) << row.relative;
      EXPECT_EQ(**resolved, row.expected->empty() ? root : root / *row.expected) << row.relative;
    }
  }
}

TEST(ResolveBeneath, LastLinkIsKeptWhenNotFollowed) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  fs::create_symlink("/etc/passwd", root / "file-link");
  EXPECT_FALSE(resolve_beneath(root, "file-link")->has_value());
  EXPECT_EQ(*resolve_beneath(root, "file-link", /*follow_final=*/false), root / "file-link");
  // A link on the way is still followed.
  EXPECT_FALSE(resolve_beneath(root, "file-link/x", false)->has_value());
}

// Only the record tells the two kinds of link apart: the same link leads out
// when the user made it and nowhere when the program did.
TEST(ResolveBeneath, TheUsersLinksLeadOutAndTheProgramsDoNot) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "root";
  const fs::path outside = fs::canonical(temp.path()) / "dotfiles";
  fs::create_directories(root);
  fs::create_directories(outside / "skills");
  fs::create_symlink(outside / "skills", root / "skills");
  fs::create_symlink("skills/..", root / "up");
  const MadeLinkTest users = [](dev_t, ino_t) { return false; };
  const MadeLinkTest programs = [](dev_t, ino_t) { return true; };
  EXPECT_EQ(*resolve_beneath(root, "skills/a/SKILL.md", true, users), outside / "skills/a/SKILL.md");
  EXPECT_FALSE(resolve_beneath(root, "skills/a/SKILL.md", true, programs)->has_value());
  // Below the user's link, the rest must stay below its target.
  EXPECT_FALSE(resolve_beneath(root, "skills/../x", true, users)->has_value());
  EXPECT_EQ(*resolve_beneath(root, "up/x", true, users), outside / "x");
  EXPECT_FALSE(resolve_beneath(root, "up/x", true, programs)->has_value());
}

// No recursion and no work per component beyond a few calls: a path of
// 30,000 components is answered (too long for the system) at once.
TEST(ResolveBeneath, DeepPathsAreAnsweredWithoutRecursion) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "a/";
  const auto resolved = resolve_beneath(root, deep + "f");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error(), "File name too long (os error 36)");
  std::string climbs;
  for (int i = 0; i < 30000; ++i) climbs += "a/../";
  EXPECT_EQ(*resolve_beneath(root, climbs + "f"), root / "f");
}

}  // namespace
}  // namespace tarvo
