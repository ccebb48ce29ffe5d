/*
 * Checks what the pre-sync analysis announces for a given local folder, sync record and downloaded
 * archive: which paths, in which order, of which kind, and whether the user must be warned. The
 * fixture tests prepare a temporary home, let a fake platform serve an archive or an error, and
 * then call the analysis. One of them runs the real sync between two analyses, to show that the
 * announcement and the writing agree. The answer's JSON text is tested apart from this, on results
 * built by hand.
 */
#include "orgs/pre_sync_analysis.h"

#include "core/command.h"
#include "orgs/fingerprints.h"
#include "orgs/full_sync.h"
#include "orgs/sync_state.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Marks a local path to be created as a folder. It is recognised by comparing contents, so no case
// may use this text as the content of a real file.
constexpr const char* kFolder = "<folder>";

// The expected list is compared in order: archive files first, in archive order, then the recorded
// paths the archive no longer has. An absent record means no state is saved at all, which differs
// from a record that exists without a tag.
struct Case {
  const char* story;
  std::map<std::string, std::string> local;    // path -> content, or kFolder
  std::optional<OrgSyncState> recorded;        // the organisation's record, if any
  std::vector<std::pair<std::string, std::string>> archive;  // files in archive order
  std::vector<std::pair<std::string, std::string>> expected;  // path, kind
  bool warnings;
};

// Hashes are stored as given, without a check, so a case can record an empty one.
OrgSyncState record(std::optional<std::string> tag, std::map<std::string, std::string> hashes) {
  OrgSyncState state;
  state.local_tag = std::move(tag);
  state.last_sync_at = "epoch:1";
  for (const auto& [path, hash] : hashes) state.file_hashes.set(path, hash);
  return state;
}

// Without a recorded tag, whatever stands at an archive path is a collision, even with equal
// content. With a tag, a file equal to the archive's is not listed. Otherwise the recorded hash
// decides: equal to the local file gives "added", different gives "modified", and no entry for the
// path gives "collision". A path missing locally is "added", and so is one whose recorded hash is
// empty.
TEST_F(SyncTest, AnalysisKindsFollowTheFolderAndTheRecord) {
  const std::string v1 = "version 1\n", v2 = "version 2\n", mine = "my edit\n";
  const std::string h1 = sha256_hex(v1), hmine = sha256_hex(mine);
  const std::string f = "skills/a/SKILL.md";
  // Traced for "only the user changed it": the local hash is hmine, the record says h1 and the
  // archive brings v1. Local and archive differ, and local and record differ, so the file is
  // "modified" although the organisation changed nothing. In the case of dropped files, gone.md is
  // recorded but no longer on disk, so there is nothing to delete and it is not listed.
  const std::vector<Case> cases = {
      {"first sync into an empty folder", {}, std::nullopt, {{f, v1}, {"agents/x.md", v2}},
       {{f, "added"}, {"agents/x.md", "added"}}, false},
      {"first sync over an identical local file", {{f, v1}}, std::nullopt, {{f, v1}}, {{f, "collision"}}, true},
      {"nothing changed", {{f, v1}}, record("v1", {{f, h1}}), {{f, v1}}, {}, false},
      {"archive changed an untouched file", {{f, v1}}, record("v1", {{f, h1}}), {{f, v2}}, {{f, "added"}}, false},
      {"both changed the file", {{f, mine}}, record("v1", {{f, h1}}), {{f, v2}}, {{f, "modified"}}, true},
      {"only the user changed it", {{f, mine}}, record("v1", {{f, h1}}), {{f, v1}}, {{f, "modified"}}, true},
      {"the archive newly adds a path where the user has another file", {{f, mine}}, record("v1", {}), {{f, v1}},
       {{f, "collision"}}, true},
      {"the archive newly adds a path where the user has the same file", {{f, v1}}, record("v1", {}), {{f, v1}}, {},
       false},
      {"an empty recorded hash", {{f, mine}}, record("v1", {{f, ""}}), {{f, v1}}, {{f, "added"}}, false},
      {"an empty tag is not a first sync", {{f, v1}}, record("", {{f, h1}}), {{f, v1}}, {}, false},
      {"a folder where the archive has a file, first sync", {{f, kFolder}}, std::nullopt, {{f, v1}},
       {{f, "collision"}}, true},
      {"a folder where the archive has a recorded file", {{f, kFolder}}, record("v1", {{f, h1}}), {{f, v1}},
       {{f, "modified"}}, true},
      {"a folder where the archive has an unrecorded file", {{f, kFolder}}, record("v1", {}), {{f, v1}},
       {{f, "collision"}}, true},
      {"dropped by the organisation, still on disk", {{f, v1}, {"old.md", v1}},
       record("v1", {{f, h1}, {"old.md", h1}, {"gone.md", h1}}), {{f, v1}}, {{"old.md", "deleted"}}, true},
      {"record without a tag", {{f, v1}, {"old.md", mine}}, record(std::nullopt, {{f, h1}, {"old.md", hmine}}),
       {{f, v1}}, {{f, "collision"}, {"old.md", "deleted"}}, true},
      {"the same path twice: the later content counts", {{f, v2}}, record("v1", {{f, h1}}), {{f, v1}, {f, v2}}, {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    // Both folders go before each case; a state file left by an earlier case would turn a first
    // sync into a later one.
    fs::remove_all(claude());
    fs::remove_all(home_.config());
    for (const auto& [path, content] : c.local) {
      if (content == kFolder) {
        fs::create_directories(claude() / path);
      } else {
        write_text(claude() / path, content);
      }
    }
    if (c.recorded) {
      SyncStateFile state;
      state.orgs["acme"] = *c.recorded;
      // A second organisation records another hash for the same path. If the analysis mixed the
      // records up, an untouched file would look edited and come out as "modified".
      state.orgs["other"] = record("x", {{f, "ff"}});
      ASSERT_TRUE(save_sync_state(state).ok());
    }
    TarBuilder archive;
    // Folder entries are in every archive but in no expected list, so listing them would fail each
    // case.
    archive.dir("skills/").dir("skills/a/");
    for (const auto& [path, content] : c.archive) archive.file(path, content);
    platform_.publish("acme", archive.tar_gz());

    auto analysis = pre_sync_analysis(url(), "acme", "t");
    ASSERT_TRUE(analysis.ok()) << analysis.error();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& file : analysis->files) got.emplace_back(file.path, file.kind);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(analysis->has_warnings, c.warnings);
  }
}

TEST_F(SyncTest, AnalysisTakesLinksAndGlobalHeadersAsFilesAndSkipsUnsafePaths) {
  TarBuilder archive;
  // The global header and the link are listed as files, the header under its own entry name. Paths
  // that climb out, are absolute, start with a drive letter or are empty are skipped without
  // failing the analysis. The "./" path is kept and reported as the archive spells it.
  archive.pax_global({{"comment", "v3"}})
      .symlink("skills/a/link", "SKILL.md")
      .file("../escape.md", "x")
      .file("/etc/passwd", "x")
      .file("C:/evil", "x")
      .file("", "x")
      .file("./skills/a/SKILL.md", "ok")
      .entry('5', "skills/caf\xe9/");  // a folder's path is never asked for
  platform_.publish("acme", archive.tar_gz());
  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  std::vector<std::string> paths;
  for (const auto& file : analysis->files) paths.push_back(std::string(file.path) + " " + std::string(file.kind));
  EXPECT_EQ(paths, (std::vector<std::string>{"pax_global_header added", "skills/a/link added",
                                             "./skills/a/SKILL.md added"}));
}

// The answer is written as text directly; it reads as the JSON writer would
// have written the same value, whatever bytes a path holds.
TEST(PreSyncAnswer, WrittenAsTheJsonWriterWouldWriteIt) {
  PreSyncAnalysis analysis;
  // Covers what JSON must escape, a valid two-byte UTF-8 character, a lone byte that is not UTF-8,
  // and an embedded NUL. The last needs its length of 6 given, or the string would end after
  // "nul".
  const std::string odd[] = {"plain.md", "quote\" back\\ slash.md", "line\nbreak\tand\x01control.md",
                             "caf\xc3\xa9.md", "caf\xe9 not utf-8.md", std::string("nul\0in", 6)};
  Json files = Json::array();
  for (const auto& path : odd) {
    analysis.files.push_back({analysis.paths.store(path), "collision"});
    files.push_back(Json{{"path", path}, {"kind", "collision"}});
  }
  analysis.has_warnings = true;
  const Json answer = pre_sync_analysis_json(analysis);
  auto written = written_answer_text(answer);
  ASSERT_TRUE(written.has_value());
  // The expected text comes from the general writer over the same values, so escaping, the
  // treatment of invalid bytes and key order must all agree with it.
  EXPECT_EQ(*written, to_compact_json(Json{{"files", files}, {"has_warnings", true}}));

  const Json empty = pre_sync_analysis_json(PreSyncAnalysis{});
  EXPECT_EQ(written_answer_text(empty).value_or(""), R"({"files":[],"has_warnings":false})");
  // Only its own answers are taken as written text.
  EXPECT_FALSE(written_answer_text(Json::binary({'{', '}'})).has_value());
  // A plain string holding valid JSON is refused too, as are the bare binary above and the array
  // below; otherwise an ordinary value could be sent out as if it were finished text.
  EXPECT_FALSE(written_answer_text(Json("{}")).has_value());
  EXPECT_FALSE(written_answer_text(Json::array({Json::binary({}), "{}"})).has_value());
  // Taken out, the text leaves the answer behind empty.
  Json taken = pre_sync_analysis_json(PreSyncAnalysis{});
  EXPECT_EQ(take_written_answer_text(taken).value_or(""), R"({"files":[],"has_warnings":false})");
  EXPECT_FALSE(written_answer_text(taken).has_value());
}

// The user's links (a skills folder kept in a dotfiles repository) are
// followed by the analysis as by the sync: what it announces is what the sync
// writes, and after the sync nothing is left to announce.
TEST_F(SyncTest, AnalysisFollowsTheUsersLinksAsTheSyncDoes) {
  TempDir dotfiles;
  write_text(dotfiles.path() / "skills" / "review" / "SKILL.md", "review v1");
  write_text(dotfiles.path() / "CLAUDE.md", "memory");
  fs::create_directories(claude());
  fs::create_symlink(dotfiles.path() / "skills", claude() / "skills");
  fs::create_symlink(dotfiles.path() / "CLAUDE.md", claude() / "CLAUDE.md");
  // The link points to its own folder, so d/d/inside.md passes through it twice and ends up as
  // inside.md in the same folder. Following links must allow such a repeat.
  fs::create_symlink(".", claude() / "d");
  TarBuilder archive;
  archive.file("skills/review/SKILL.md", "review v1")
      .file("skills/review/refs.md", "refs")
      .file("CLAUDE.md", "memory")
      .file("d/d/inside.md", "ok")
      .file("agents/new.md", "new");
  platform_.publish("acme", archive.tar_gz());

  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& file : analysis->files) got.emplace_back(file.path, file.kind);
  // There is no record yet, so the two files reached through links are collisions although their
  // content is equal. Paths are reported as the archive names them, not as the links resolve.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"skills/review/SKILL.md", "collision"},
                                                                   {"skills/review/refs.md", "added"},
                                                                   {"CLAUDE.md", "collision"},
                                                                   {"d/d/inside.md", "added"},
                                                                   {"agents/new.md", "added"}}));

  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(synced.ok()) << synced.error();
  // All five archive files count as written, including the two whose content was already there.
  EXPECT_EQ(synced->written, 5u);
  EXPECT_EQ(read_text(dotfiles.path() / "skills/review/refs.md"), "refs");
  // The sync has left a record, so files equal to the archive are now silent; the same two paths
  // were collisions before.
  analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_TRUE(analysis->files.empty());
}

TEST_F(SyncTest, AnalysisWritesNothingAndFailsOnBodiesThatAreNotArchives) {
  // The same JSON body is served twice. With status 500 the error names only the status, not the
  // body's detail; with status 200 the body is taken for an archive and fails at the gzip header.
  FakeResponse refused;
  refused.status = 500;
  refused.body = "{\"detail\":\"boom\"}";
  platform_.answer("acme", refused);
  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_FALSE(analysis.ok());
  EXPECT_EQ(analysis.error(), "Server returned 500 Internal Server Error");
  refused.status = 200;
  platform_.answer("acme", refused);
  analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_FALSE(analysis.ok());
  EXPECT_EQ(analysis.error(), "invalid gzip header");

  // A file's path that is not UTF-8 fails the whole analysis, whereas a folder entry with the same
  // byte is passed over.
  platform_.publish("acme", TarBuilder().file("skills/caf\xe9/SKILL.md", "x").tar_gz());
  analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_FALSE(analysis.ok());
  EXPECT_EQ(analysis.error(), "archive entry path is not valid UTF-8");

  platform_.publish("acme", TarBuilder().file("skills/a/SKILL.md", "x").tar_gz());
  ASSERT_TRUE(pre_sync_analysis(url(), "acme", "t").ok());
  // Checked after a success as well as the failures above, all in the same home: none of them may
  // have created the folder or the state file.
  EXPECT_FALSE(fs::exists(claude()));
  EXPECT_FALSE(fs::exists(sync_state_file()));
}

}  // namespace
}  // namespace tarvo
