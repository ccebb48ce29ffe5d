#include "orgs/full_sync.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "orgs/fingerprints.h"
#include "orgs/pre_sync_analysis.h"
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
  write_text(claude() / "agents" / "bot.md", "my local edit\n");
  write_text(claude() / "mine.md", "untouched\n");
  SyncStateFile before;
  before.orgs["other"].local_tag = "v9";
  before.orgs["acme"].file_hashes["dropped.md"] = "aa";
  ASSERT_TRUE(save_sync_state(before).ok());

  auto result = sync_org_full(url() + "/", "acme", "tok", "v1.2.0");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 3u);
  EXPECT_EQ(result->root, claude().string());
  EXPECT_EQ(result->installed_at.rfind("epoch:", 0), 0u);
  EXPECT_EQ(read_text(claude() / "skills" / "review" / "refs" / "list.md"), "- a\n");
  EXPECT_EQ(read_text(claude() / "agents" / "bot.md"), "bot\n");
  EXPECT_EQ(read_text(claude() / "mine.md"), "untouched\n");

  const SyncStateFile after = load_sync_state();
  ASSERT_EQ(after.orgs.count("acme"), 1u);
  const OrgSyncState& acme = after.orgs.at("acme");
  EXPECT_EQ(acme.local_tag, "v1.2.0");
  EXPECT_EQ(acme.last_sync_at, result->installed_at);
  std::map<std::string, std::string> recorded;
  for (const auto& entry : acme.file_hashes) recorded.emplace(entry.path(), entry.hash());
  EXPECT_EQ(recorded, (std::map<std::string, std::string>{
                                  {"agents/bot.md", sha256_hex("bot\n")},
                                  {"skills/review/SKILL.md", sha256_hex("# Review\n")},
                                  {"skills/review/refs/list.md", sha256_hex("- a\n")}}));
  EXPECT_EQ(after.orgs.at("other").local_tag, "v9");
  EXPECT_EQ(to_compact_json(json_write(*result)).rfind("{\"installed_at\":\"epoch:", 0), 0u);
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
  EXPECT_EQ(result->written, 5u);
  EXPECT_TRUE(fs::is_directory(claude() / "empty"));
  EXPECT_EQ(read_text(claude() / "skills/a/SKILL.md"), "second");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(claude() / "skills/a/link")));
  EXPECT_EQ(read_text(claude() / "pax_global_header"), TarBuilder::pax_records({{"comment", "release 3"}}));
  const OrgSyncState acme = get_sync_state("acme");
  EXPECT_EQ(acme.local_tag, "");
  EXPECT_EQ(acme.file_hashes.at("skills/a/SKILL.md"), sha256_hex("second"));
  EXPECT_EQ(acme.file_hashes.size(), 4u);
}

TEST_F(SyncTest, FullSyncOfFoldersOnlyRecordsNoFiles) {
  platform_.publish("acme", TarBuilder().dir("skills/").dir("skills/a/").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 0u);
  EXPECT_TRUE(fs::is_directory(claude() / "skills" / "a"));
  EXPECT_TRUE(get_sync_state("acme").file_hashes.empty());
  EXPECT_EQ(get_sync_state("acme").local_tag, "v1");
}

// The user's own links lead where they point (a skills folder or a CLAUDE.md
// kept in a dotfiles repository); unsafe path texts are still skipped.
TEST_F(SyncTest, FullSyncFollowsTheUsersLinksAndSkipsUnsafePaths) {
  TempDir dotfiles;
  write_text(dotfiles.path() / "skills" / "review" / "SKILL.md", "old");
  write_text(dotfiles.path() / "CLAUDE.md", "old memory");
  fs::create_directories(claude());
  fs::create_symlink(dotfiles.path() / "skills", claude() / "skills");
  fs::create_symlink(dotfiles.path() / "CLAUDE.md", claude() / "CLAUDE.md");
  fs::create_symlink(".", claude() / "d");
  TarBuilder archive;
  archive.file("../escape.md", "x")
      .file("/tmp/abs.md", "x")
      .file("C:/x.md", "x")
      .file("skills/review/SKILL.md", "new")
      .file("skills/review/refs/a.md", "a")
      .file("CLAUDE.md", "new memory")
      .file("d/d/inside.md", "ok")
      .dir("skills/newdir/");
  platform_.publish("acme", archive.tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->written, 4u);
  EXPECT_EQ(read_text(dotfiles.path() / "skills/review/SKILL.md"), "new");
  EXPECT_EQ(read_text(dotfiles.path() / "skills/review/refs/a.md"), "a");
  EXPECT_EQ(read_text(dotfiles.path() / "CLAUDE.md"), "new memory");
  EXPECT_TRUE(fs::is_directory(dotfiles.path() / "skills/newdir"));
  EXPECT_TRUE(fs::is_symlink(claude() / "CLAUDE.md"));
  EXPECT_TRUE(fs::is_symlink(claude() / "skills"));
  EXPECT_EQ(read_text(claude() / "inside.md"), "ok");
  EXPECT_FALSE(fs::exists(home_.home() / "escape.md"));
  EXPECT_EQ(get_sync_state("acme").file_hashes.size(), 4u);
}

// Only the content changes: a private file stays private, and a file with a
// second name is updated under both.
TEST_F(SyncTest, FullSyncReplacesContentAndKeepsModesAndLinks) {
  write_text(claude() / "private.md", "old");
  fs::permissions(claude() / "private.md", fs::perms::owner_read | fs::perms::owner_write);
  write_text(claude() / "shared.md", "old");
  fs::create_hard_link(claude() / "shared.md", claude() / "second-name.md");
  platform_.publish("acme", TarBuilder().file("private.md", "new", 0644).file("shared.md", "new").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read_text(claude() / "private.md"), "new");
  EXPECT_EQ(fs::status(claude() / "private.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_text(claude() / "second-name.md"), "new");
  for (const auto& entry : fs::directory_iterator(claude())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A write that fails half way (here: the file size limit standing in for a
// full disk) keeps the old content and leaves no partial file behind.
TEST_F(SyncTest, FullSyncKeepsTheOldFileWhenAWriteFails) {
  write_text(claude() / "agents" / "big.md", "old content");
  platform_.publish("acme",
                    TarBuilder().file("agents/big.md", std::string(256 << 10, 'n')).file("agents/new.md", "x").tar_gz());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (claude() / "agents/big.md").string() + ": File too large (os error 27)");
  EXPECT_EQ(read_text(claude() / "agents" / "big.md"), "old content");
  for (const auto& entry : fs::directory_iterator(claude() / "agents")) {
    EXPECT_TRUE(entry.path().filename() == "big.md" || entry.path().filename() == "new.md") << entry.path();
  }
  EXPECT_FALSE(get_sync_state("acme").local_tag.has_value());
}

// Whatever blocks a file names its path, the system's text after it.
TEST_F(SyncTest, AFileThatBlocksTheSyncIsNamedByItsPath) {
  const struct {
    const char* story;
    std::function<void()> plant;
    std::string entry;
    std::string blocker;  // below the Claude Code folder
    std::string cause;
  } rows[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((claude() / "agents/pipe.md").c_str(), 0600), 0); }, "agents/pipe.md",
       "agents/pipe.md", "Not a regular file"},
      {"a file where a folder goes", [&] { write_text(claude() / "agents/notes", "mine"); }, "agents/notes/a.md",
       "agents/notes", "File exists (os error 17)"},
      {"a folder where a file goes", [&] { fs::create_directories(claude() / "agents/dir.md"); }, "agents/dir.md",
       "agents/dir.md", "Is a directory (os error 21)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.story);
    fs::remove_all(claude());
    fs::create_directories(claude() / "agents");
    row.plant();
    platform_.publish("acme", TarBuilder().file(row.entry, "x").tar_gz());
    auto result = sync_org_full(url(), "acme", "t", "v1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (claude() / row.blocker).string() + ": " + row.cause);
  }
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
  EXPECT_EQ(result.error(), (claude() / "skills/a/SKILL.md").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_text(claude() / "agents" / "first.md"), "1");
  EXPECT_EQ(get_sync_state("acme").local_tag, "v0");

  // A refusal is reported as one, even when its body is an archive; nothing is written.
  const struct {
    int status;
    std::string body;
    const char* error;
  } refusals[] = {
      {404, "Not Found", "Server returned 404 Not Found"},
      {401, "{\"detail\":\"token expired\"}", "Server returned 401 Unauthorized"},
      {500, TarBuilder().file("agents/from-500.md", "x").tar_gz(), "Server returned 500 Internal Server Error"},
  };
  for (const auto& refusal : refusals) {
    fs::remove_all(claude());
    FakeResponse answer;
    answer.status = refusal.status;
    answer.body = refusal.body;
    platform_.answer("acme", answer);
    result = sync_org_full(url(), "acme", "t", "v1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), refusal.error);
    EXPECT_FALSE(fs::exists(claude()));
    EXPECT_EQ(get_sync_state("acme").local_tag, "v0");
  }

  // A truncated archive: what came before the damage stays, the record does not change.
  const std::string whole = TarBuilder().file("a.md", "a").file("b.md", std::string(100000, 'b')).tar_gz();
  platform_.publish("acme", whole.substr(0, whole.size() - 40));
  result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unexpected end of gzip data");
  EXPECT_EQ(get_sync_state("acme").local_tag, "v0");
}

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Neither the body nor an entry is held whole: a small archive holding one
// large entry takes a bounded amount of memory in both commands.
TEST_F(SyncTest, MemoryDoesNotGrowWithAnEntry) {
  constexpr uint64_t kEntry = uint64_t{192} << 20;
  platform_.publish("acme", TarBuilder::zero_file_tar_gz("skills/big/zeros.bin", kEntry));
  const std::string zeros_hash = [&] {
    Sha256 hash;
    const std::string zeros(1 << 20, '\0');
    for (uint64_t done = 0; done < kEntry; done += zeros.size()) hash.update(zeros);
    return hash.hex_digest();
  }();
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "sync_org_full" : "pre_sync_analysis");
    const long before = rss_kb();
    std::ofstream("/proc/self/clear_refs") << "5";
    if (full) {
      auto result = sync_org_full(url(), "acme", "t", "v1");
      ASSERT_TRUE(result.ok()) << result.error();
    } else {
      auto analysis = pre_sync_analysis(url(), "acme", "t");
      ASSERT_TRUE(analysis.ok()) << analysis.error();
    }
    EXPECT_LT(peak_rss_kb() - before, 64 * 1024);
  }
  EXPECT_EQ(fs::file_size(claude() / "skills/big/zeros.bin"), kEntry);
  EXPECT_EQ(get_sync_state("acme").file_hashes.at("skills/big/zeros.bin"), zeros_hash);
}

// A path holding a NUL would be cut short by the system and name another file.
TEST_F(SyncTest, ArchivePathsHoldingANulAreRefused) {
  write_text(claude() / "skills/a", "the user's file");
  TarBuilder archive;
  archive.pax({{"path", std::string("skills/a\0.md", 12)}}).file("placeholder", "planted");
  platform_.publish("acme", archive.tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "archive entry path holds a NUL character");
  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_FALSE(analysis.ok());
  EXPECT_EQ(analysis.error(), "archive entry path holds a NUL character");
  EXPECT_EQ(read_text(claude() / "skills/a"), "the user's file");
}

TEST_F(SyncTest, FullSyncDoesNotReportPlainSuccessWhenTheStateCannotBeSaved) {
  // A file where the state's folder should be makes every save fail.
  fs::remove_all(home_.config());
  write_text(home_.config() / "tarvo-dev", "not a folder");
  platform_.publish("acme", TarBuilder().file("skills/a/SKILL.md", "x").file("agents/b.md", "y").tar_gz());
  auto result = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("Wrote 2 files, but sync-state.json could not be saved: ", 0), 0u) << result.error();
  EXPECT_EQ(read_text(claude() / "skills/a/SKILL.md"), "x");
}

TEST_F(SyncTest, DamagedStateFileIsReplacedByThisRecordAlone) {
  write_text(sync_state_file(), "{ not json");
  platform_.publish("acme", TarBuilder().file("a.md", "a").tar_gz());
  ASSERT_TRUE(sync_org_full(url(), "acme", "t", "v1").ok());
  const SyncStateFile after = load_sync_state();
  ASSERT_EQ(after.orgs.size(), 1u);
  EXPECT_EQ(after.orgs.at("acme").file_hashes.at("a.md"), sha256_hex("a"));
}

// Content of `size` bytes that differs from position to position, so that a
// comparison out of step would not pass by chance.
std::string patterned(size_t size, char salt) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(salt)) % 26);
  return text;
}

struct FileIdentity {
  ino_t inode;
  int64_t mtime_ns;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

TEST_F(SyncTest, ASecondSyncOfTheSameArchiveWritesNothingAndAnswersTheSame) {
  // Larger than the pieces content travels in, so the comparison spans several.
  // One folder is the user's link out of the Claude Code folder (to dotfiles),
  // which the look at what a file holds must follow as the write would.
  const std::map<std::string, std::string> files{{"skills/a/SKILL.md", "# A\n"},
                                                 {"skills/a/big.bin", patterned(700'000, 1)},
                                                 {"empty.md", ""},
                                                 {"skills/kept/SKILL.md", "# Kept in dotfiles\n"}};
  const fs::path dotfiles = home_.home() / "dotfiles" / "kept";
  fs::create_directories(dotfiles);
  fs::create_directories(claude() / "skills");
  fs::create_symlink(dotfiles, claude() / "skills/kept");
  TarBuilder archive;
  for (const auto& [path, content] : files) archive.file(path, content);
  platform_.publish("acme", archive.tar_gz());
  auto first = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(first.ok()) << first.error();
  std::map<std::string, FileIdentity> before;
  for (const auto& [path, content] : files) {
    // Back-dated, so that a rewrite within the same clock tick still shows.
    fs::last_write_time(claude() / path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    before.emplace(path, identity_of(claude() / path));
  }
  const OrgSyncState recorded = get_sync_state("acme");

  auto second = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->written, first->written);
  EXPECT_EQ(second->written, 4u);
  EXPECT_EQ(second->root, first->root);
  EXPECT_FALSE(second->backup_dir.has_value());
  for (const auto& [path, content] : files) {
    EXPECT_EQ(identity_of(claude() / path), before.at(path)) << path << " was written again";
    EXPECT_EQ(read_text(claude() / path), content) << path;
  }
  EXPECT_EQ(read_text(dotfiles / "SKILL.md"), "# Kept in dotfiles\n");
  EXPECT_EQ(get_sync_state("acme").file_hashes, recorded.file_hashes);
}

TEST_F(SyncTest, AFileThatDiffersAnywhereIsReplacedWhole) {
  const std::string content = patterned(400'000, 2);
  struct Case {
    const char* name;
    std::string local;
  };
  std::string last_byte = content;
  last_byte.back() = '!';
  std::string middle = content;
  middle[200'000] = '!';
  std::string first_byte = content;
  first_byte.front() = '!';
  const std::vector<Case> cases{{"the last byte", last_byte},
                                {"a byte past the first pieces", middle},
                                {"the first byte", first_byte},
                                {"a shorter file", content.substr(0, 399'999)},
                                {"a longer file", content + "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TarBuilder archive;
    archive.file("big.bin", content);
    platform_.publish("acme", archive.tar_gz());
    auto first = sync_org_full(url(), "acme", "t", "v1");
    ASSERT_TRUE(first.ok()) << first.error();
    write_text(claude() / "big.bin", c.local);
    fs::last_write_time(claude() / "big.bin", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const FileIdentity edited = identity_of(claude() / "big.bin");

    auto second = sync_org_full(url(), "acme", "t", "v1");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(identity_of(claude() / "big.bin").mtime_ns, edited.mtime_ns);
    EXPECT_EQ(read_text(claude() / "big.bin"), content);
    EXPECT_EQ(get_sync_state("acme").file_hashes.at("big.bin"), sha256_hex(content));
    // The user's edit is kept aside before it is replaced.
    ASSERT_TRUE(second->backup_dir.has_value());
    EXPECT_EQ(read_text(fs::path(*second->backup_dir) / "big.bin"), c.local);
  }
}

}  // namespace
}  // namespace tarvo
