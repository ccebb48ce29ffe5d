#include "platform/path_beneath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dir_handle.h"
#include "platform/file_replace.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Where a place found by descriptor really is, as the system names it now.
fs::path where(const PlaceBeneath& place) {
  char text[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(place.folder);
  const ssize_t n = ::readlink(proc.c_str(), text, sizeof text);
  if (n < 0) return {};
  const fs::path folder(std::string(text, static_cast<size_t>(n)));
  return place.name == "." ? folder : folder / place.name;
}

struct OpenedRoot {
  fs::path path;
  DirHandle handle;
};

OpenedRoot open_root(const fs::path& root) { return OpenedRoot{root, DirHandle::open(root.string())}; }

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

// The walk by descriptor leads where the walk by path text does, for every
// sort of link (all of them counted as the program's here).
TEST(OpenBeneath, LeadsWhereTheLookUpByTextLeads) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "root";
  fs::create_directories(root / "skills" / "a");
  fs::create_directories(temp.path() / "outside");
  fs::create_symlink(".", root / "d");
  fs::create_symlink("..", root / "skills" / "up");
  fs::create_symlink("a", root / "skills" / "to-a");
  fs::create_symlink("../../outside", root / "skills" / "out");
  fs::create_symlink((temp.path() / "outside").string(), root / "abs-out");
  fs::create_symlink((root / "skills").string(), root / "abs-in");
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  fs::create_symlink("d/..", root / "via-d");
  const OpenedRoot opened = open_root(root);
  ASSERT_TRUE(opened.handle.valid());
  // A whole folder is its place with the name ".".
  const auto leads_where_the_text_leads = [&](const BeneathOptions& options, const char* relative) {
    SCOPED_TRACE(relative);
    const auto by_text = resolve_beneath(root, relative);
    ASSERT_TRUE(by_text.ok());
    const auto place = open_beneath(opened.handle.native(), root, relative, options, {});
    ASSERT_TRUE(place.ok()) << place.error();
    ASSERT_EQ(place->has_value(), by_text->has_value());
    if (!*by_text) return;
    if (options.whole_folder) {
      EXPECT_EQ((*place)->name, ".");
    }
    EXPECT_EQ(where(**place), **by_text);
  };
  BeneathOptions make;
  make.create_folders = true;
  for (const char* relative : {"skills/a/SKILL.md", "./skills/./a", "new/folder/file", "d/d/d/skills", "d/..",
                               "d/up", "skills/up/skills/a", "skills/up/..", "skills/to-a/x", "skills/out/x",
                               "abs-out/x", "abs-in/a", "abs-in/a/x", "loop1/x", "via-d/x", "skills/a/../../.."}) {
    leads_where_the_text_leads(make, relative);
  }
  // Plain texts and texts to take apart alike.
  make.whole_folder = true;
  for (const char* relative : {"skills/a", "./skills/./a", "skills//a/", "skills/to-a", "abs-in/a", "d/up",
                               "skills/out", "abs-out", "made/here"}) {
    leads_where_the_text_leads(make, relative);
  }
  EXPECT_TRUE(fs::is_directory(root / "new" / "folder"));
  EXPECT_TRUE(fs::is_directory(root / "made" / "here"));
  EXPECT_FALSE(fs::exists(temp.path() / "outside" / "x"));
}

// The user's links lead wherever they point, the program's only below the
// folder, and so does every link reached through one of the program's.
TEST(OpenBeneath, TellsTheUsersLinksFromTheProgramsAndTrustsNoneBeyondAMadeOne) {
  TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  const fs::path root = base / "root";
  const fs::path outside = base / "dotfiles";
  fs::create_directories(root / "skills" / "a");
  fs::create_directories(outside);
  fs::create_symlink(outside, root / "mine");                  // the user's
  fs::create_symlink(outside, root / "skills" / "theirs");     // the user's
  fs::create_symlink("skills", root / "made");                 // the program's
  fs::create_symlink("../dotfiles", root / "made-out");        // the program's
  write_text(outside / "CLAUDE.md", "user");
  fs::create_symlink(outside / "CLAUDE.md", root / "CLAUDE.md");  // the user's
  const auto id = [](const fs::path& link) {
    struct stat st {};
    ::lstat(link.c_str(), &st);
    return st.st_ino;
  };
  const ino_t made = id(root / "made");
  const ino_t made_out = id(root / "made-out");
  const MadeLinkTest programs = [&](dev_t, ino_t inode) { return inode == made || inode == made_out; };
  const OpenedRoot opened = open_root(root);

  const struct {
    const char* relative;
    FollowFinal follow;
    std::optional<fs::path> expected;
  } rows[] = {
      {"mine/x", FollowFinal::all, outside / "x"},
      {"skills/theirs/x", FollowFinal::all, outside / "x"},
      {"made/a/x", FollowFinal::all, root / "skills/a/x"},
      {"made/theirs/x", FollowFinal::all, std::nullopt},
      {"made-out/x", FollowFinal::all, std::nullopt},
      {"made/theirs", FollowFinal::users_only, root / "skills/theirs"},
      {"made", FollowFinal::all, root / "skills"},
      {"made", FollowFinal::users_only, root / "made"},
      {"made-out", FollowFinal::users_only, root / "made-out"},
      {"made-out", FollowFinal::all, std::nullopt},
      {"mine", FollowFinal::none, root / "mine"},
      {"CLAUDE.md", FollowFinal::users_only, outside / "CLAUDE.md"},
      {"CLAUDE.md", FollowFinal::none, root / "CLAUDE.md"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.relative);
    BeneathOptions options;
    options.follow_final = row.follow;
    const auto place = open_beneath(opened.handle.native(), root, row.relative, options, programs);
    ASSERT_TRUE(place.ok()) << place.error();
    ASSERT_EQ(place->has_value(), row.expected.has_value());
    if (row.expected) {
      EXPECT_EQ(where(**place), *row.expected);
    }
  }
}

TEST(OpenBeneath, NamesWhatStandsInTheWay) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  write_text(root / "file", "x");
  const OpenedRoot opened = open_root(root);
  BeneathOptions make;
  make.create_folders = true;
  const struct {
    const char* relative;
    bool create;
    const char* error;
  } rows[] = {
      {"file/x", true, "File exists (os error 17)"},
      {"file/x", false, "Not a directory (os error 20)"},
      {"missing/x", false, "No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.relative);
    BeneathOptions options;
    options.create_folders = row.create;
    const auto place = open_beneath(opened.handle.native(), root, row.relative, options, {});
    ASSERT_FALSE(place.ok());
    EXPECT_EQ(place.error(), row.error);
  }
  EXPECT_FALSE(fs::exists(root / "missing"));
}

// What was found stays found: a folder swapped for a link that leads out
// after the walk does not carry the write with it.
TEST(OpenBeneath, AWriteLandsWhereTheWalkLedEvenAfterASwap) {
  TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  const fs::path root = base / "root";
  fs::create_directories(root / "skills" / "a");
  fs::create_directories(base / "outside");
  const OpenedRoot opened = open_root(root);
  const auto place = open_beneath(opened.handle.native(), root, "skills/a/SKILL.md", BeneathOptions{}, {});
  ASSERT_TRUE(place.ok() && place->has_value());

  fs::rename(root / "skills" / "a", root / "skills" / "moved");
  fs::create_symlink(base / "outside", root / "skills" / "a");
  auto file = FileReplacement::open_at((*place)->folder, (*place)->name);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE((*file)->write("new").ok());
  ASSERT_TRUE((*file)->commit().ok());
  EXPECT_EQ(read_text(root / "skills" / "moved" / "SKILL.md"), "new");
  EXPECT_FALSE(fs::exists(base / "outside" / "SKILL.md"));
}

}  // namespace
}  // namespace tarvo
