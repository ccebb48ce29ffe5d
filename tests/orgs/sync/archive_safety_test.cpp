// Hostile archives: links that lead out only after a later command, paths too
// deep or too long for the system, names that would flood memory, and what a
// killed write leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "orgs/catalogue.h"
#include "orgs/fingerprints.h"
#include "orgs/full_sync.h"
#include "orgs/pre_sync_analysis.h"
#include "orgs/skill_install.h"
#include "orgs/sync_state.h"
#include "platform/files.h"
#include "platform/made_links.h"
#include "sync_fixture.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::SyncTest;
using testing::TarBuilder;
using testing::read_text;
using testing::write_text;
using testing::FakeResponse;

// Bytes that do not shrink when packed.
std::string noise(size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Until a write under a temporary name is on its way in `folder`.
bool wait_for_temporary(const fs::path& folder) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code not_yet;
    for (const auto& entry : fs::directory_iterator(folder, not_yet)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".tarvo-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

std::string deep_path(size_t depth, const std::string& leaf) {
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += "a/";
  return out + leaf;
}

// Links that each stay inside when made, and lead out once a later link is
// there: `a -> b/c/d/../../..` while b, c and d do not exist, then each of
// them made a link to ".". A later full sync must not write through `a`.
TEST_F(SyncTest, LinksAnArchiveMadeNeverCarryALaterWriteOutOfTheFolder) {
  const fs::path bashrc = home_.home() / ".bashrc";
  write_text(bashrc, "the user's shell setup");
  const struct {
    const char* story;
    std::function<void()> plant;
    std::string through;  // the archive path that would reach the home folder
  } rows[] = {
      {"two archive syncs",
       [&] {
         platform_.publish("acme", TarBuilder().symlink("a", "b/c/d/../../..").tar_gz());
         ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
         platform_.publish("acme", TarBuilder().symlink("b", ".").symlink("c", ".").symlink("d", ".").tar_gz());
         ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
         ASSERT_TRUE(fs::is_symlink(claude() / "a"));
         ASSERT_TRUE(fs::is_symlink(claude() / "d"));
       },
       "a/.bashrc"},
      {"a skill install",
       [&] {
         platform_.publish("acme", TarBuilder()
                                       .file("skills/evil/SKILL.md", "x")
                                       .symlink("skills/evil/a", "b/c/d/../../..")
                                       .symlink("skills/evil/b", ".")
                                       .symlink("skills/evil/c", ".")
                                       .symlink("skills/evil/d", ".")
                                       .tar_gz());
         ASSERT_TRUE(install_skill_from_archive("evil", url(), "acme", "t").ok());
         ASSERT_TRUE(fs::is_symlink(claude() / "skills/evil/a"));
       },
       "skills/evil/a/.bashrc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.story);
    fs::remove_all(claude());
    fs::remove_all(home_.config());
    row.plant();
    platform_.publish("acme", TarBuilder().file(row.through, "overwritten").file("agents/ok.md", "ok").tar_gz());

    auto analysis = pre_sync_analysis(url(), "acme", "t");
    ASSERT_TRUE(analysis.ok()) << analysis.error();
    for (const auto& file : analysis->files) EXPECT_NE(file.path, row.through);
    auto synced = sync_org_full(url(), "acme", "t", "v1");
    ASSERT_TRUE(synced.ok()) << synced.error();
    EXPECT_EQ(read_text(bashrc), "the user's shell setup");
    EXPECT_EQ(read_text(claude() / "agents/ok.md"), "ok");
    // The other archive commands refuse the same way.
    ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
    EXPECT_EQ(read_text(bashrc), "the user's shell setup");
  }
}

// A folder the sync already found is swapped, half way through the
// download, for a link that an archive made and that leads out: the writes
// that follow must not go through it, though the folder was looked up before.
TEST_F(SyncTest, AFolderSwappedForALinkDuringTheSyncIsNotWrittenThrough) {
  const fs::path outside = home_.home() / "outside";
  fs::create_directories(outside);
  FakeResponse answer;
  answer.headers = {{"Content-Type", "application/gzip"}};
  answer.body = TarBuilder()
                    .file("skills/a/one.md", "1")
                    .file("filler.bin", noise(4u << 20))
                    .file("skills/a/two.md", "2")
                    .tar_gz();
  bool swapped = false;
  answer.mid_body = [&] {
    // The filler is being written: the first file's folder was found before
    // and is remembered.
    if (!wait_for_temporary(claude())) return;
    fs::rename(claude() / "skills/a", claude() / "skills/moved");
    fs::create_symlink(outside, claude() / "skills/a");
    struct stat st {};
    ASSERT_EQ(::lstat((claude() / "skills/a").c_str(), &st), 0);
    auto links = MadeLinks::load(home_.config() / "tarvo-dev" / "archive-links");
    ASSERT_TRUE(links.ok());
    ASSERT_TRUE((*links)->add(st.st_dev, st.st_ino, claude() / "skills/a", outside.string()).ok());
    swapped = true;
  };
  platform_.answer("acme", answer);

  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(synced.ok());
  // The first file may have been on its way still; whichever comes first names itself.
  const std::string refused = "` leads out of the Claude Code folder through a link an archive made";
  EXPECT_TRUE(synced.error() == "archive entry `skills/a/one.md" + refused ||
              synced.error() == "archive entry `skills/a/two.md" + refused)
      << synced.error();
  EXPECT_TRUE(fs::is_empty(outside));
}

// A folder the sync made is its own, so files in it are written without a
// look at what is there; a file of the user's that appears in it meanwhile
// is still found in the way, kept aside on a first sync, and replaced.
TEST_F(SyncTest, AFileThatAppearsInAFolderTheSyncMadeIsKeptAside) {
  FakeResponse answer;
  answer.headers = {{"Content-Type", "application/gzip"}};
  answer.body = TarBuilder()
                    .file("skills/new/one.md", "1")
                    .file("filler.bin", noise(4u << 20))
                    .file("skills/new/two.md", "from the archive")
                    .tar_gz();
  bool planted = false;
  answer.mid_body = [&] {
    // The filler is being written: the folder of the first file was made.
    if (!wait_for_temporary(claude())) return;
    ASSERT_TRUE(fs::is_directory(claude() / "skills/new"));
    ASSERT_TRUE(write_file(claude() / "skills/new/two.md", "the user's own").ok());
    planted = true;
  };
  platform_.answer("acme", answer);

  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(planted);
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_EQ(read_text(claude() / "skills/new/one.md"), "1");
  EXPECT_EQ(read_text(claude() / "skills/new/two.md"), "from the archive");
  ASSERT_TRUE(synced->backup_dir.has_value());
  EXPECT_EQ(read_text(fs::path(*synced->backup_dir) / "skills/new/two.md"), "the user's own");
  EXPECT_FALSE(fs::exists(fs::path(*synced->backup_dir) / "skills/new/one.md"));
}

// A link of the user's leads out when the user reaches it, never when an
// archive path reaches it through a link an archive made.
TEST_F(SyncTest, TheUsersLinkReachedThroughAnArchivesLinkLeadsNowhere) {
  const fs::path outside = home_.home() / "dotfiles";
  fs::create_directories(outside);
  platform_.publish("acme", TarBuilder().file("inside/keep.md", "k").symlink("m", "inside").tar_gz());
  ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
  fs::create_symlink(outside, claude() / "inside/u");

  platform_.publish("acme", TarBuilder().file("m/u/through.md", "no").file("inside/u/direct.md", "yes").tar_gz());
  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  for (const auto& file : analysis->files) EXPECT_NE(file.path, "m/u/through.md");
  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_FALSE(fs::exists(outside / "through.md"));
  EXPECT_EQ(read_text(outside / "direct.md"), "yes");
  // The other archive commands refuse it the same way.
  ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
  EXPECT_FALSE(fs::exists(outside / "through.md"));
}

// A link an archive made as the last component of a file path is followed
// only inside; the analysis and the sync both refuse a file reached through
// one that now leads out.
TEST_F(SyncTest, AFileThatIsALinkAnArchiveMadeIsNotWrittenThroughOut) {
  const fs::path bashrc = home_.home() / ".bashrc";
  write_text(bashrc, "mine");
  platform_.publish("acme", TarBuilder().symlink("f", "b/.bashrc").tar_gz());
  ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
  platform_.publish("acme", TarBuilder().symlink("b", "c/..").symlink("c", ".").tar_gz());
  ASSERT_TRUE(sync_org_archive(url(), "acme", "t").ok());
  ASSERT_TRUE(fs::is_symlink(claude() / "b"));

  platform_.publish("acme", TarBuilder().file("f", "overwritten").tar_gz());
  const std::string refused = "archive entry `f` leads out of the Claude Code folder through a link an archive made";
  auto analysis = pre_sync_analysis(url(), "acme", "t");
  ASSERT_FALSE(analysis.ok());
  EXPECT_EQ(analysis.error(), refused);
  auto synced = sync_org_full(url(), "acme", "t", "v1");
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(), refused);
  EXPECT_EQ(read_text(bashrc), "mine");
}

// Depth and length: refused with a text naming the entry, or written, never
// a crash; a path the folder could hold is written whole.
TEST_F(SyncTest, PathsTooLongOrTooDeepAreRefusedNamingTheEntry) {
  const size_t room = 4095 - (claude().string().size() + 1);  // bytes an entry may take below the folder
  const std::string fits = deep_path((room - 4) / 2, "f");
  ASSERT_LT(fits.size() + claude().string().size() + 1, 4096u);
  const struct {
    const char* story;
    std::string path;
    bool written;
  } rows[] = {
      {"30,000 folders deep", deep_path(30000, "f"), false},
      {"a name of 256 bytes", "skills/" + std::string(256, 'n'), false},
      {"deeper than the folder can hold", deep_path(room / 2 + 2, "f"), false},
      {"as deep as the folder holds", fits, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.story);
    fs::remove_all(claude());
    TarBuilder archive;
    archive.pax({{"path", row.path}}).file("placeholder", "deep");
    platform_.publish("acme", archive.tar_gz());
    const std::string shown = row.path.size() <= 203 ? row.path
                                                      : row.path.substr(0, 100) + "..." +
                                                            row.path.substr(row.path.size() - 100);
    const std::string refused = "archive entry path too long for this system: `" + shown + "`";

    auto analysis = pre_sync_analysis(url(), "acme", "t");
    auto full = sync_org_full(url(), "acme", "t", "v1");
    auto unpacked = sync_org_archive(url(), "acme", "t");
    archive = TarBuilder();
    archive.pax({{"path", "skills/s/" + row.path}}).file("placeholder", "deep");
    platform_.publish("acme", archive.tar_gz());
    const Status installed = install_skill_from_archive("s", url(), "acme", "t");
    if (row.written) {
      ASSERT_TRUE(analysis.ok()) << analysis.error();
      ASSERT_TRUE(full.ok()) << full.error();
      ASSERT_TRUE(unpacked.ok()) << unpacked.error();
      EXPECT_EQ(read_text(claude() / row.path), "deep");
      continue;
    }
    ASSERT_FALSE(analysis.ok());
    EXPECT_EQ(analysis.error(), refused);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), refused);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error(), refused);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("archive entry path too long for this system"), std::string::npos)
        << installed.error();
  }
}

// Many deep entries, and many entries with huge pax names: memory stays in
// bounds, whatever the names.
TEST_F(SyncTest, DeepAndLongNamesDoNotFloodMemory) {
  TarBuilder deep;
  for (int i = 0; i < 300; ++i) deep.pax({{"path", deep_path(1900, "f" + std::to_string(i))}}).file("p", "x");
  TarBuilder huge;
  for (int i = 0; i < 200; ++i) {
    huge.pax({{"path", std::string(512 << 10, 'p') + std::to_string(i)}}).file("p", "x");
  }
  const struct {
    const char* story;
    std::string archive;
    bool succeeds;
  } rows[] = {{"300 entries 1,900 folders deep", deep.tar_gz(), true},
              {"200 names of 512 KiB", huge.tar_gz(), false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.story);
    fs::remove_all(claude());
    platform_.publish("acme", row.archive);
    const long before = status_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    auto analysis = pre_sync_analysis(url(), "acme", "t");
    auto full = sync_org_full(url(), "acme", "t", "v1");
    EXPECT_EQ(analysis.ok(), row.succeeds);
    EXPECT_EQ(full.ok(), row.succeeds);
    if (analysis.ok()) {
      EXPECT_EQ(analysis->files.size(), 300u);
    }
    EXPECT_LT(status_kb("VmHWM:") - before, 64 * 1024);
  }
}

// A file a killed write left under a temporary name is never listed, leaves
// fingerprints alone, and goes with the next sync of its folder; one that a
// running write holds stays.
TEST_F(SyncTest, TemporaryFilesAreNeverListedAndLeftoversGoWithTheNextSync) {
  write_text(claude() / "skills/review/SKILL.md", "# Review");
  const std::string clean_hash = *dir_content_hash(claude() / "skills/review");
  write_text(claude() / "skills/review/.tarvo-k3j9x0aa.tmp", "half a file");
  write_text(claude() / "skills/review/.tarvo-inuse000.tmp", "being written");
  write_text(claude() / "skills/other/.tarvo-zz00zz00.tmp", "only a leftover");

  auto scan = scan_local_claude();
  ASSERT_TRUE(scan.ok()) << scan.error();
  ASSERT_EQ(scan->artefacts.size(), 1u);
  EXPECT_EQ(scan->artefacts[0].files, std::vector<std::string>{"SKILL.md"});
  EXPECT_EQ(*dir_content_hash(claude() / "skills/review"), clean_hash);

  const int held = ::open((claude() / "skills/review/.tarvo-inuse000.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  platform_.publish("acme", TarBuilder().file("skills/review/SKILL.md", "# Review v2").tar_gz());
  ASSERT_TRUE(sync_org_full(url(), "acme", "t", "v1").ok());
  EXPECT_FALSE(fs::exists(claude() / "skills/review/.tarvo-k3j9x0aa.tmp"));
  EXPECT_TRUE(fs::exists(claude() / "skills/review/.tarvo-inuse000.tmp"));
  // Not a folder this sync touched.
  EXPECT_TRUE(fs::exists(claude() / "skills/other/.tarvo-zz00zz00.tmp"));
  ::close(held);
  EXPECT_EQ(read_text(claude() / "skills/review/SKILL.md"), "# Review v2");
}

// A file with a second name is written in place only once the new content is
// complete: a write that fails (the file size limit standing in for a full
// disk) leaves the old content under both names.
TEST_F(SyncTest, AFileWithASecondNameKeepsItsContentWhenTheWriteFails) {
  write_text(claude() / "agents/shared.md", "old content");
  fs::create_hard_link(claude() / "agents/shared.md", claude() / "agents/second.md");
  platform_.publish("acme", TarBuilder().file("agents/shared.md", std::string(256 << 10, 'n')).tar_gz());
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
  EXPECT_EQ(read_text(claude() / "agents/shared.md"), "old content");
  EXPECT_EQ(read_text(claude() / "agents/second.md"), "old content");
  EXPECT_EQ(fs::hard_link_count(claude() / "agents/shared.md"), 2u);
  for (const auto& entry : fs::directory_iterator(claude() / "agents")) {
    EXPECT_FALSE(entry.path().filename().string().rfind(".tarvo-", 0) == 0) << entry.path();
  }
}

}  // namespace
}  // namespace tarvo
