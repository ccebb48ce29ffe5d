// A full sync that overwrites a file the user changed keeps the old content:
// exactly the files the pre-sync analysis warned about are copied aside, and
// the answer says where.
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "orgs/full_sync.h"
#include "orgs/pre_sync_analysis.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::SyncTest;
using testing::TarBuilder;
using testing::read_text;
using testing::write_text;

// Tests that compare warnings with copies call warned_overwrites before sync_org_full. The sync
// rewrites both the files and the record the analysis compares them with, so asking afterwards
// would find nothing left to warn about.
class KeptCopiesTest : public SyncTest {
 protected:
  // The map gives each path once and in sorted order, so an archive that needs duplicates or a set
  // order has to use TarBuilder directly.
  std::string archive(const std::map<std::string, std::string>& files) {
    TarBuilder builder;
    for (const auto& [path, content] : files) builder.file(path, content);
    return builder.tar_gz();
  }

  // The paths the analysis would ask the user to confirm overwriting.
  std::set<std::string> warned_overwrites() {
    auto analysis = pre_sync_analysis(url(), "acme", "t");
    EXPECT_TRUE(analysis.ok()) << analysis.error();
    std::set<std::string> paths;
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns
    // a value. This return keeps a failed analysis from being dereferenced; the caller's own
    // comparison then fails on the empty set.
    if (!analysis) return paths;
    for (const auto& file : analysis->files) {
      // A "deleted" entry is a warning too, but the archive brings nothing to put over that file,
      // so it is left out here.
      if (file.kind == "modified" || file.kind == "collision") paths.insert(std::string(file.path));
    }
    return paths;
  }

  // Every file below the sync's folder of copies, with its content.
  static std::map<std::string, std::string> copies_in(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      // The generic form has forward slashes on every platform, so the keys compare equal to
      // archive paths.
      if (item.is_regular_file()) found[fs::relative(item.path(), folder).generic_string()] = read_text(item.path());
    }
    return found;
  }

  void expect_folder_of_this_home(const std::string& folder) {
    const fs::path path(folder);
    EXPECT_EQ(path.parent_path(), home_.home() / ".tarvo-dev" / "backups");
    // The whole name must match: a time with hyphens in place of colons, ending in Z, with an
    // optional hyphen and number after it.
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}Z(-\d+)?)")))
        << folder;
    // The mask drops the set-id and sticky bits, so what remains must be exactly 0700: copies of
    // the user's files stay unreadable to other accounts.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
  }
};

TEST_F(KeptCopiesTest, AResyncKeepsWhatTheUserChangedAndNothingElse) {
  platform_.publish("acme", archive({{"kept.md", "v1"}, {"edited.md", "v1"}, {"caught-up.md", "v1"}}));
  auto first = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(first->backup_dir.has_value()) << "nothing stood in the way";

  write_text(claude() / "edited.md", "my own notes");
  write_text(claude() / "caught-up.md", "v2");      // changed to what the archive now brings
  write_text(claude() / "unrecorded.md", "mine");   // the user's own, where the archive now brings one
  // All four files get v2, but kept.md is still as the first sync wrote it and caught-up.md
  // already equals the new content. Replacing those two loses nothing of the user's, so neither
  // may be warned about or copied.
  platform_.publish("acme", archive({{"kept.md", "v2"},
                                     {"edited.md", "v2"},
                                     {"caught-up.md", "v2"},
                                     {"unrecorded.md", "v2"}}));
  const std::set<std::string> warned = warned_overwrites();
  // Stops here on a mismatch, since the comparison with the copies below relies on this exact set.
  ASSERT_EQ(warned, (std::set<std::string>{"edited.md", "unrecorded.md"}));

  auto second = sync_org_full(url(), "acme", "t", "v2");
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(second->backup_dir.has_value());
  expect_folder_of_this_home(*second->backup_dir);
  EXPECT_EQ(copies_in(*second->backup_dir),
            (std::map<std::string, std::string>{{"edited.md", "my own notes"}, {"unrecorded.md", "mine"}}));
  EXPECT_EQ(read_text(claude() / "edited.md"), "v2");

  EXPECT_EQ(json_write(*second)["backup_dir"], *second->backup_dir);
  // Without copies the field is written as null rather than dropped. The closing brace in the
  // searched text also pins it as the last field, right after the count of three written files.
  EXPECT_NE(to_compact_json(json_write(*first)).find(",\"written\":3,\"backup_dir\":null}"), std::string::npos);
}

// With no record of an earlier sync, a local file cannot be told apart from the user's own work,
// so each one at an archive path is warned about and copied. Only new.md, which has no local
// counterpart, goes without a copy.
TEST_F(KeptCopiesTest, AFirstSyncKeepsEveryFileInTheWay) {
  write_text(claude() / "settings.json", R"({"model": "mine", "env": {"A": "1"}})");
  write_text(claude() / "skills" / "a" / "SKILL.md", "same");  // listed even when equal
  platform_.publish("acme", archive({{"settings.json", "{}"}, {"skills/a/SKILL.md", "same"}, {"new.md", "n"}}));
  const std::set<std::string> warned = warned_overwrites();
  ASSERT_EQ(warned, (std::set<std::string>{"settings.json", "skills/a/SKILL.md"}));

  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(synced.ok()) << synced.error();
  ASSERT_TRUE(synced->backup_dir.has_value());
  expect_folder_of_this_home(*synced->backup_dir);
  EXPECT_EQ(copies_in(*synced->backup_dir),
            (std::map<std::string, std::string>{{"settings.json", R"({"model": "mine", "env": {"A": "1"}})"},
                                                {"skills/a/SKILL.md", "same"}}));
  EXPECT_EQ(read_text(claude() / "settings.json"), "{}");

  // Nothing changed since: the next sync keeps nothing and makes no folder.
  auto again = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->backup_dir.has_value());
  // Counts the folders themselves, because one created and left empty would not show in the
  // answer. The single entry is the first sync's.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.home() / ".tarvo-dev" / "backups"), fs::directory_iterator()),
            1);
}

// A regular file at the place of the backups folder makes every copy impossible. The sync must
// then fail before it replaces anything, which is why the copy has to come before the write.
TEST_F(KeptCopiesTest, NoCopyNoOverwrite) {
  write_text(claude() / "settings.json", "mine");
  write_text(home_.home() / ".tarvo-dev" / "backups", "a file where the folder should be");
  platform_.publish("acme", archive({{"settings.json", "{}"}}));

  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(synced.ok());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // leaves the wording of the underlying cause open.
  EXPECT_EQ(synced.error().rfind("Could not keep a copy of settings.json before replacing it: ", 0), 0u)
      << synced.error();
  EXPECT_EQ(read_text(claude() / "settings.json"), "mine");
}

}  // namespace
}  // namespace tarvo
