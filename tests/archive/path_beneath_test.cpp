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

}  // namespace
}  // namespace tarvo
