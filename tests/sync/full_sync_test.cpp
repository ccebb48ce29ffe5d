/*
 * Runs sync_org_full against a fake platform and compares three outcomes: the files in the Claude
 * Code folder, the returned result and the saved sync state. A test first seeds the folder or the
 * state, then publishes an archive or sets an answer, runs the sync and reads the state back from
 * disk. In the failing runs, files written before the error stay, while the organisation's record
 * keeps its earlier tag.
 */
#include "orgs/full_sync.h"

#include "orgs/fingerprints.h"
#include "orgs/sync_state.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::SyncTest;
using testing::TarBuilder;
using testing::TempDir;
using testing::gnu_tar_gz;
using testing::read_text;
using testing::write_text;

TEST_F(SyncTest, FullSyncWritesEveryFileAndRecordsWhatItWrote) {
  TempDir tree;
  write_text(tree.path() / "skills" / "review" / "SKILL.md", "# Review\n");
  write_text(tree.path() / "skills" / "review" / "refs" / "list.md", "- a\n");
  write_text(tree.path() / "agents" / "bot.md", "bot\n");
  platform_.publish("acme", gnu_tar_gz(tree.path(), {"skills", "agents"}), "tok");
  // The archive has this path too, so the local edit must be overwritten; mine.md is in no archive
  // entry and must survive.
  write_text(claude() / "agents" / "bot.md", "my local edit\n");
  write_text(claude() / "mine.md", "untouched\n");
  SyncStateFile before;
  before.orgs["other"].local_tag = "v9";
  // The archive has no dropped.md. The comparison of the whole map further down therefore shows
  // that an organisation's old hashes are replaced, not merged with the new ones, while the record
  // of "other" is kept.
  before.orgs["acme"].file_hashes["dropped.md"] = "aa";
  ASSERT_TRUE(save_sync_state(before).ok());

  auto result = sync_org_full(url() + "/", "acme", "tok", "v1.2.0");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 3u);
  EXPECT_EQ(result->root, claude().string());
  // rfind with start 0 can match only at the very beginning, so a result of 0 means "starts with".
  // The same idiom checks prefixes in the other tests.
  EXPECT_EQ(result->installed_at.rfind("epoch:", 0), 0u);
  EXPECT_EQ(read_text(claude() / "skills" / "review" / "refs" / "list.md"), "- a\n");
  EXPECT_EQ(read_text(claude() / "agents" / "bot.md"), "bot\n");
  EXPECT_EQ(read_text(claude() / "mine.md"), "untouched\n");

  const SyncStateFile after = load_sync_state();
  ASSERT_EQ(after.orgs.count("acme"), 1u);
  const OrgSyncState& acme = after.orgs.at("acme");
  EXPECT_EQ(acme.local_tag, "v1.2.0");
  EXPECT_EQ(acme.last_sync_at, result->installed_at);
  // The keys are paths relative to the synced folder, and each hash is taken over the file's
  // content.
  EXPECT_EQ(acme.file_hashes, (std::map<std::string, std::string>{
                                  {"agents/bot.md", sha256_hex("bot\n")},
                                  {"skills/review/SKILL.md", sha256_hex("# Review\n")},
                                  {"skills/review/refs/list.md", sha256_hex("- a\n")}}));
  EXPECT_EQ(after.orgs.at("other").local_tag, "v9");
  EXPECT_EQ(to_compact_json(sync_result_json(*result)).rfind("{\"installed_at\":\"epoch:", 0), 0u);
}

TEST_F(SyncTest, FullSyncWritesOddEntriesAsFilesAndCountsEachWrite) {
  TarBuilder archive;
  archive.pax_global({{"comment", "release 3"}})
      .dir("empty/")
      .file("skills/a/SKILL.md", "first")
      .symlink("skills/a/link", "SKILL.md")
      .entry('3', "skills/a/device", "")
      .file("skills/a/SKILL.md", "second");
  platform_.publish("acme", archive.tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "");
  ASSERT_TRUE(result.ok()) << result.error();
  // Five writes: the pax header, SKILL.md twice, the link and the device. The folder entry is
  // created but not counted.
  EXPECT_EQ(result->written, 5u);
  EXPECT_TRUE(fs::is_directory(claude() / "empty"));
  EXPECT_EQ(read_text(claude() / "skills/a/SKILL.md"), "second");
  // symlink_status does not follow links, so a real symbolic link would fail here even though its
  // target is a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(claude() / "skills/a/link")));
  EXPECT_EQ(read_text(claude() / "pax_global_header"), TarBuilder::pax_records({{"comment", "release 3"}}));
  const OrgSyncState acme = get_sync_state("acme");
  EXPECT_EQ(acme.local_tag, "");
  EXPECT_EQ(acme.file_hashes.at("skills/a/SKILL.md"), sha256_hex("second"));
  // One less than the writes: both SKILL.md entries share one key, and the later content supplies
  // its hash.
  EXPECT_EQ(acme.file_hashes.size(), 4u);
}

TEST_F(SyncTest, FullSyncOfFoldersOnlyRecordsNoFiles) {
  platform_.publish("acme", TarBuilder().dir("skills/").dir("skills/a/").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 0u);
  EXPECT_TRUE(fs::is_directory(claude() / "skills" / "a"));
  EXPECT_TRUE(get_sync_state("acme").file_hashes.empty());
  // The tag is recorded even when there was no file to write.
  EXPECT_EQ(get_sync_state("acme").local_tag, "v1");
}

// Nothing lands outside the Claude Code folder: not through unsafe path texts,
// and not through links already in the folder that lead out.
TEST_F(SyncTest, FullSyncNeverWritesOutsideTheFolder) {
  TempDir outside;
  fs::create_directories(claude() / "skills");
  fs::create_symlink(outside.path(), claude() / "skills" / "out");
  // This link points at its own folder, so d/d/inside.md resolves to inside.md directly under the
  // root. A link that stays inside is followed; the one above, which leads out, is not.
  fs::create_symlink(".", claude() / "d");
  TarBuilder archive;
  archive.file("../escape.md", "x")
      .file("/tmp/abs.md", "x")
      .file("C:/x.md", "x")
      .file("skills/out/planted.md", "x")
      .file("d/d/inside.md", "ok")
      .dir("skills/out/newdir/");
  platform_.publish("acme", archive.tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(result.ok()) << result.error();
  // Of the six entries only d/d/inside.md is written. The others are skipped without failing the
  // sync, and they leave no hash in the record either.
  EXPECT_EQ(result->written, 1u);
  EXPECT_EQ(read_text(claude() / "inside.md"), "ok");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(home_.home() / "escape.md"));
  EXPECT_EQ(get_sync_state("acme").file_hashes.size(), 1u);
}

TEST_F(SyncTest, FullSyncFailuresKeepThePreviousRecord) {
  SyncStateFile before;
  before.orgs["acme"].local_tag = "v0";
  ASSERT_TRUE(save_sync_state(before).ok());

  // A folder where the archive has a file: the write fails with the system's text.
  fs::create_directories(claude() / "skills" / "a" / "SKILL.md");
  platform_.publish("acme", TarBuilder().file("agents/first.md", "1").file("skills/a/SKILL.md", "x").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  // Entries are written in archive order, so the first file is already on disk when the second one
  // fails. Nothing is rolled back.
  EXPECT_EQ(read_text(claude() / "agents" / "first.md"), "1");
  EXPECT_EQ(get_sync_state("acme").local_tag, "v0");

  // A 404 whose body is not gzip: the folder is created, nothing else.
  fs::remove_all(claude());
  FakeResponse missing;
  missing.status = 404;
  missing.body = "Not Found";
  platform_.answer("acme", missing);
  result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  // The error names the gzip header, not the 404 status.
  EXPECT_EQ(result.error(), "invalid gzip header");
  EXPECT_TRUE(fs::is_directory(claude()));
  EXPECT_TRUE(fs::is_empty(claude()));
  EXPECT_EQ(get_sync_state("acme").local_tag, "v0");

  // A truncated archive: what came before the damage stays, the record does not change.
  const std::string whole = TarBuilder().file("a.md", "a").file("b.md", std::string(100000, 'b')).tar_gz();
  // The last 8 bytes of a gzip stream are its checksum and length, so cutting 40 also removes 32
  // bytes of compressed data.
  platform_.publish("acme", whole.substr(0, whole.size() - 40));
  result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unexpected end of gzip data");
  EXPECT_EQ(get_sync_state("acme").local_tag, "v0");
}

TEST_F(SyncTest, FullSyncDoesNotReportPlainSuccessWhenTheStateCannotBeSaved) {
  // A file where the state's folder should be makes every save fail.
  fs::remove_all(home_.config());
  // write_text creates the config folder again and puts a plain file where a folder is needed.
  write_text(home_.config() / "tarvo-dev", "not a folder");
  platform_.publish("acme", TarBuilder().file("skills/a/SKILL.md", "x").file("agents/b.md", "y").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  // The state is saved after the files, so the message can give their number, and SKILL.md is
  // still there afterwards.
  EXPECT_EQ(result.error().rfind("Wrote 2 files, but sync-state.json could not be saved: ", 0), 0u) << result.error();
  EXPECT_EQ(read_text(claude() / "skills/a/SKILL.md"), "x");
}

TEST_F(SyncTest, DamagedStateFileIsReplacedByThisRecordAlone) {
  write_text(sync_state_file(), "{ not json");
  platform_.publish("acme", TarBuilder().file("a.md", "a").tar_gz());
  ASSERT_TRUE(sync_org_full(url(), "acme", "t", "v1").ok());
  const SyncStateFile after = load_sync_state();
  // Text that cannot be parsed does not stop the sync; the new state starts from nothing and holds
  // this organisation only.
  ASSERT_EQ(after.orgs.size(), 1u);
  EXPECT_EQ(after.orgs.at("acme").file_hashes.at("a.md"), sha256_hex("a"));
}

}  // namespace
}  // namespace tarvo
