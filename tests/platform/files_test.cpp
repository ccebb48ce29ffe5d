#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/text.h"
#include "support/another_user.h"
#include "support/small_disk.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::SmallDisk;
using testing::TempDir;
using testing::run_as_another_user;

TEST(Files, ErrorTextsCarryTheSystemCode) {
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  TempDir dir;
  auto missing = read_file_bytes(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_file_bytes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(Files, NameWithNulNamesNothing) {
  TempDir dir;
  const auto real = dir.path() / "kept.md";
  ASSERT_TRUE(write_file(real, "kept").ok());
  // Cut at the NUL, each of these would touch `real` or its folder.
  const fs::path cut = real.native() + std::string("\0.html", 6);
  const fs::path cut_dir = dir.path().native() + std::string("\0/sub", 5);
  const std::string refused = "Invalid argument (os error 22)";
  EXPECT_EQ(write_file(cut, "new").error(), refused);
  EXPECT_EQ(write_file_atomic(cut, "new").error(), refused);
  EXPECT_EQ(read_file_bytes(cut).error(), refused);
  EXPECT_EQ(create_dir_all(cut_dir).error(), refused);
  EXPECT_FALSE(path_exists(cut));
  EXPECT_FALSE(path_is_file(cut));
  EXPECT_FALSE(path_is_dir(cut_dir));
  EXPECT_EQ(*read_file_bytes(real), "kept");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir.path() / "store.json";
  ASSERT_TRUE(write_file_atomic(file, "first").ok());
  ASSERT_TRUE(write_file_atomic(file, "second, longer").ok());
  EXPECT_EQ(*read_file_bytes(file), "second, longer");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // A folder that cannot be written keeps the old content and gets no stray file.
  if (geteuid() != 0) {
    chmod(dir.path().c_str(), 0555);
    EXPECT_FALSE(write_file_atomic(file, "third").ok());
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(*read_file_bytes(file), "second, longer");
  }
  // Missing folders are not created.
  EXPECT_FALSE(write_file_atomic(dir.path() / "absent" / "x.json", "x").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

size_t entry_count(const fs::path& dir) {
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  return entries;
}

TEST(Files, AtomicWriteThroughLinksReplacesTheTargetAndKeepsTheLink) {
  const struct {
    const char* name;
    // Makes `link` lead to `target` (relative to `dir` unless absolute).
    std::function<void(const fs::path& dir)> arrange;
    bool target_existed;
  } cases[] = {
      {"relative link", [](const fs::path& d) { fs::create_symlink("dotfiles/store.json", d / "store.json"); }, true},
      {"absolute link", [](const fs::path& d) { fs::create_symlink(d / "dotfiles" / "store.json", d / "store.json"); }, true},
      {"chain of links",
       [](const fs::path& d) {
         fs::create_symlink("dotfiles/store.json", d / "middle");
         fs::create_symlink("middle", d / "store.json");
       },
       true},
      {"link whose target is not there yet",
       [](const fs::path& d) { fs::create_symlink("dotfiles/store.json", d / "store.json"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "dotfiles");
    const auto target = dir.path() / "dotfiles" / "store.json";
    if (c.target_existed) {
      ASSERT_TRUE(write_file(target, "old").ok());
    }
    c.arrange(dir.path());

    ASSERT_TRUE(write_file_atomic(dir.path() / "store.json", "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "store.json"));
    EXPECT_EQ(*read_file_bytes(target), "new");
    EXPECT_EQ(entry_count(dir.path() / "dotfiles"), 1u);
  }

  TempDir dir;
  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_EQ(write_file_atomic(dir.path() / "loop", "x").error(), "Too many levels of symbolic links (os error 40)");
}

TEST(Files, AtomicWriteKeepsPermissionBits) {
  for (const mode_t mode : {0600, 0640, 0755, 0604}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto file = dir.path() / "jira-accounts.json";
    ASSERT_TRUE(write_file(file, "old").ok());
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(file, "new").ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(*read_file_bytes(file), "new");
  }
}

TEST(Files, AtomicWriteRefusesWhatAPlainWriteRefusesAndKeepsTheOwner) {
  TempDir dir;
  // Anyone may add and rename files in the folder, so only the file's own
  // permissions stand between the writer and the file.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const auto file = dir.path() / "orgs.json";

  ASSERT_TRUE(write_file(file, "old").ok());
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(run_as_another_user([&] { return write_file_atomic(file, "new"); }), "Permission denied (os error 13)");
  EXPECT_EQ(run_as_another_user([&] { return write_file(file, "new"); }), "Permission denied (os error 13)");
  EXPECT_EQ(*read_file_bytes(file), "old");

  // A file that others may write is written, and stays the owner's.
  if (geteuid() != 0) return;  // there is no other user to be
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(run_as_another_user([&] { return write_file_atomic(file, "new"); }), "");
  EXPECT_EQ(*read_file_bytes(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(Files, AtomicWriteKeepsHardLinksTogether) {
  TempDir dir;
  const auto file = dir.path() / "settings.json";
  const auto other = dir.path() / "backup" / "settings.json";
  ASSERT_TRUE(write_file(file, "old").ok());
  fs::create_directory(dir.path() / "backup");
  fs::create_hard_link(file, other);
  ASSERT_TRUE(write_file_atomic(file, "new, longer").ok());
  EXPECT_EQ(*read_file_bytes(other), "new, longer");
  EXPECT_EQ(fs::hard_link_count(file), 2u);
  ASSERT_TRUE(write_file_atomic(file, "short").ok());
  EXPECT_EQ(*read_file_bytes(other), "short");
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

// The streamed writes of a sync and the whole-file writes of the stores share
// one set of rules; what differs is only the flush and how a new file appears.
TEST(FileReplacement, BothDurabilitiesKeepTheUsersArrangement) {
  for (const auto durability : {WriteDurability::synced, WriteDurability::bulk}) {
    SCOPED_TRACE(durability == WriteDurability::synced ? "synced" : "bulk");
    const auto replace = [&](const fs::path& file, std::string_view first, std::string_view second) -> Status {
      auto replacement = FileReplacement::open(file, durability);
      if (!replacement) return replacement.take_error();
      if (Status written = (*replacement)->write(first); !written) return written;
      if (Status written = (*replacement)->write(second); !written) return written;
      return (*replacement)->commit();
    };
    TempDir dir;
    fs::create_directory(dir.path() / "dotfiles");
    const auto target = dir.path() / "dotfiles" / "SKILL.md";
    ASSERT_TRUE(write_file(target, "old").ok());
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_symlink("dotfiles/SKILL.md", dir.path() / "SKILL.md");
    fs::create_hard_link(target, dir.path() / "backup.md");

    ASSERT_TRUE(replace(dir.path() / "SKILL.md", "new ", "content").ok());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "SKILL.md"));
    EXPECT_EQ(*read_file_bytes(target), "new content");
    EXPECT_EQ(*read_file_bytes(dir.path() / "backup.md"), "new content");
    fs::remove(dir.path() / "backup.md");
    ASSERT_TRUE(replace(target, "third", "").ok());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entry_count(dir.path() / "dotfiles"), 1u);

    // Abandoned before the commit: the old content stays, a new file never
    // appears, and no temporary file is left.
    {
      auto abandoned = FileReplacement::open(target, durability);
      ASSERT_TRUE(abandoned.ok());
      ASSERT_TRUE((*abandoned)->write("cut sh").ok());
      auto fresh = FileReplacement::open(dir.path() / "dotfiles" / "new.md", durability);
      ASSERT_TRUE(fresh.ok());
      ASSERT_TRUE((*fresh)->write("half").ok());
    }
    EXPECT_EQ(*read_file_bytes(target), "third");
    EXPECT_EQ(entry_count(dir.path() / "dotfiles"), 1u);

    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(FileReplacement::open(fifo, durability).error(), kNotRegularFileText);
    EXPECT_EQ(FileReplacement::open(dir.path() / "dotfiles", durability).error(), "Is a directory (os error 21)");
    EXPECT_EQ(FileReplacement::open(dir.path() / "absent" / "x.md", durability).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(FileReplacement::open("", durability).error(), "No such file or directory (os error 2)");

    // Large enough to go to disk in parts while it is being written.
    const std::string large_first(1536 << 10, 'a'), large_second((1 << 20) + 7, 'b');
    ASSERT_TRUE(replace(target, large_first, large_second).ok());
    EXPECT_TRUE(*read_file_bytes(target) == large_first + large_second);
  }
}

TEST(Files, AtomicWriteTakesAnyNameTheFolderTakes) {
  TempDir dir;
  const auto longest = dir.path() / std::string(255, 'n');
  ASSERT_TRUE(write_file(longest, "old").ok());
  ASSERT_TRUE(write_file_atomic(longest, "new").ok());
  EXPECT_EQ(*read_file_bytes(longest), "new");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// Everything happens relative to the file's folder: a file whose path is a
// few bytes under the system's limit is replaced like any other.
TEST(Files, AtomicWriteTakesAPathCloseToTheLimit) {
  TempDir dir;
  fs::path folder = dir.path();
  while (folder.string().size() + 201 < 4080) folder /= std::string(200, 'd');
  fs::create_directories(folder);
  const fs::path file = folder / std::string(4094 - folder.string().size() - 1, 'f');
  ASSERT_EQ(file.string().size(), 4094u);
  for (const auto durability : {WriteDurability::synced, WriteDurability::bulk}) {
    for (const char* content : {"first", "second"}) {
      auto replacement = FileReplacement::open(file, durability);
      ASSERT_TRUE(replacement.ok()) << replacement.error();
      ASSERT_TRUE((*replacement)->write(content).ok());
      ASSERT_TRUE((*replacement)->commit().ok());
      EXPECT_EQ(*read_file_bytes(file), content);
    }
  }
  EXPECT_EQ(entry_count(folder), 1u);
}

// A file with a second name gets its content in place; on a full disk the
// room is found missing before the old content is touched, so both names keep
// it. Needs a small file system of its own: a tmpfs, mounted where allowed.
TEST(Files, AtomicWriteInPlaceIsAllOrNothingOnAFullDisk) {
  SmallDisk disk("256k");
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
  const fs::path& mount = disk.path();
  const fs::path file = mount / "settings.json";
  ASSERT_TRUE(write_file(file, "old content").ok());
  fs::create_hard_link(file, mount / "second.json");
  // Room for the new content once, not twice.
  ASSERT_TRUE(write_file(mount / "filler", std::string(100 << 10, 'x')).ok());
  const std::string fresh(96 << 10, 'n');
  const Status written = write_file_atomic(file, fresh);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");
  EXPECT_EQ(*read_file_bytes(file), "old content");
  EXPECT_EQ(*read_file_bytes(mount / "second.json"), "old content");
  EXPECT_EQ(entry_count(mount), 3u);
  // With the room there, both names get the new content.
  fs::remove(mount / "filler");
  ASSERT_TRUE(write_file_atomic(file, fresh).ok());
  EXPECT_EQ(*read_file_bytes(mount / "second.json"), fresh);
  EXPECT_EQ(entry_count(mount), 2u);
}

// The names of temporary files are recognised exactly, and a leftover goes
// unless a write still holds it.
TEST(FileReplacement, LeftoversOfKilledWritesAreRemovedUnlessHeld) {
  EXPECT_TRUE(is_temporary_file_name(temporary_file_name()));
  for (const char* name : {".tarvo-abc.tmp", ".tarvo-ABCDEFGH.tmp", "tarvo-abcdefgh.tmp", ".tarvo-abcdefgh.tmpx",
                           ".tarvo-install-abcdefgh"}) {
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
  }
  TempDir dir;
  ASSERT_TRUE(write_file(dir.path() / ".tarvo-aaaaaaaa.tmp", "left").ok());
  ASSERT_TRUE(write_file(dir.path() / ".tarvo-bbbbbbbb.tmp", "held").ok());
  ASSERT_TRUE(write_file(dir.path() / "mine.md", "mine").ok());
  auto writing = FileReplacement::open(dir.path() / "mine.md", WriteDurability::bulk);
  ASSERT_TRUE(writing.ok());
  ASSERT_TRUE((*writing)->write("new").ok());
  const int held = ::open((dir.path() / ".tarvo-bbbbbbbb.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  remove_temporary_leftovers(dir.path());
  ::close(held);
  EXPECT_FALSE(fs::exists(dir.path() / ".tarvo-aaaaaaaa.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / ".tarvo-bbbbbbbb.tmp"));
  ASSERT_TRUE((*writing)->commit().ok());
  EXPECT_EQ(*read_file_bytes(dir.path() / "mine.md"), "new");
  EXPECT_EQ(entry_count(dir.path()), 2u);

  // A folder whose listing takes many reads: leftovers anywhere in it go,
  // every other file stays.
  TempDir crowded;
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(write_file(crowded.path() / ("skill-file-with-a-long-name-" + std::to_string(i) + ".md"), "").ok());
    if (i % 100 == 99) {
      ASSERT_TRUE(write_file(crowded.path() / (".tarvo-" + std::string(8, static_cast<char>('a' + i / 100)) + ".tmp"), "")
                      .ok());
    }
  }
  ASSERT_EQ(entry_count(crowded.path()), 606u);
  remove_temporary_leftovers(crowded.path());
  EXPECT_EQ(entry_count(crowded.path()), 600u);
}

// Runs `call` with a time limit; a call that is still blocked after it fails
// the test, and `unblock` lets it finish so the test program can end.
void expect_answers_promptly(const std::function<void()>& call, const std::function<void()>& unblock) {
  auto answered = std::async(std::launch::async, call);
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked";
    unblock();
  }
  answered.get();
}

TEST(Files, FifoSocketOrDeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const auto fifo = dir.path() / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socket_path = dir.path() / "memory.md";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Opening the other end releases a call that waits on the FIFO.
  const auto unblock_fifo = [&] {
    const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (other >= 0) ::close(other);
  };
  for (const fs::path& special : {fifo, socket_path, fs::path("/dev/null"), fs::path("/dev/zero")}) {
    SCOPED_TRACE(special);
    expect_answers_promptly(
        [&] {
          EXPECT_EQ(read_file_bytes(special).error(), kNotRegularFileText);
          EXPECT_EQ(read_file_text(special).error(), kNotRegularFileText);
          EXPECT_EQ(read_file_chunks(special, [](std::string_view) -> Status { return {}; }).error(),
                    kNotRegularFileText);
        },
        unblock_fifo);
  }
  for (const fs::path& special : {fifo, socket_path}) {
    SCOPED_TRACE(special);
    expect_answers_promptly(
        [&] {
          EXPECT_EQ(write_file(special, "x").error(), kNotRegularFileText);
          EXPECT_EQ(write_file_atomic(special, "x").error(), kNotRegularFileText);
        },
        unblock_fifo);
  }
  ::close(sock);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST(Files, WholeReadsRefuseFilesTooLargeToHold) {
  TempDir dir;
  const auto sparse = dir.path() / "huge.bin";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
  ::close(fd);
  EXPECT_EQ(read_file_bytes(sparse).error(), "File too large (os error 27)");

  // The chunked read holds one piece at a time whatever the size; it stops
  // when the reader says so.
  uint64_t seen = 0;
  auto stopped = read_file_chunks(sparse, [&](std::string_view piece) -> Status {
    seen += piece.size();
    if (seen >= (uint64_t{1} << 20)) return fail("enough");
    return {};
  });
  EXPECT_EQ(stopped.error(), "enough");
  EXPECT_LT(seen, uint64_t{2} << 20);
}

TEST(Files, StrictAndLossyText) {
  TempDir dir;
  const auto file = dir.path() / "t.txt";
  ASSERT_TRUE(write_file(file, "ok \xC3\xA9 \xFF end").ok());
  auto strict = read_file_text(file);
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_file_text_lossy(file), "ok \xC3\xA9 \xEF\xBF\xBD end");
}

TEST(Files, CreateDirAllAcceptsExistingFoldersAndRefusesFiles) {
  TempDir dir;
  EXPECT_TRUE(create_dir_all(dir.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(create_dir_all(dir.path() / "a" / "b").ok());
  ASSERT_TRUE(write_file(dir.path() / "plain", "x").ok());
  auto blocked = create_dir_all(dir.path() / "plain" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();
}

TEST(Files, SwapInFolderReplacesWhateverHoldsTheName) {
  TempDir dir;
  const auto staging = dir.path() / "staging";
  const auto installed = dir.path() / "installed";
  const auto aside = dir.path() / "aside";
  const auto fresh_staging = [&] {
    ASSERT_TRUE(create_dir_all(staging));
    ASSERT_TRUE(write_file(staging / "SKILL.md", "new"));
  };
  // Nothing there yet: the staging folder takes the name.
  fresh_staging();
  ASSERT_TRUE(swap_in_folder(staging, installed, aside));
  EXPECT_EQ(*read_file_text(installed / "SKILL.md"), "new");
  EXPECT_FALSE(fs::exists(staging));
  // A folder there: exchanged, the old content left under the staging name.
  ASSERT_TRUE(write_file(installed / "SKILL.md", "old"));
  fresh_staging();
  ASSERT_TRUE(swap_in_folder(staging, installed, aside));
  EXPECT_EQ(*read_file_text(installed / "SKILL.md"), "new");
  EXPECT_EQ(*read_file_text(staging / "SKILL.md"), "old");
  ASSERT_TRUE(remove_dir_all(staging));
  // A link there: the link goes, what it points at stays.
  const auto elsewhere = dir.path() / "elsewhere";
  ASSERT_TRUE(create_dir_all(elsewhere));
  ASSERT_TRUE(write_file(elsewhere / "SKILL.md", "users"));
  ASSERT_TRUE(remove_dir_all(installed));
  fs::create_directory_symlink(elsewhere, installed);
  fresh_staging();
  ASSERT_TRUE(swap_in_folder(staging, installed, aside));
  EXPECT_FALSE(fs::is_symlink(installed));
  EXPECT_EQ(*read_file_text(installed / "SKILL.md"), "new");
  ASSERT_TRUE(fs::is_symlink(staging));
  ASSERT_TRUE(remove_dir_all(staging));  // removes the link only
  EXPECT_EQ(*read_file_text(elsewhere / "SKILL.md"), "users");
  // A file there: refused, both left as they were.
  ASSERT_TRUE(remove_dir_all(installed));
  ASSERT_TRUE(write_file(installed, "a file"));
  fresh_staging();
  auto refused = swap_in_folder(staging, installed, aside);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), io_error_text(ENOTDIR));
  EXPECT_EQ(*read_file_text(installed), "a file");
  EXPECT_EQ(*read_file_text(staging / "SKILL.md"), "new");
  EXPECT_EQ(remove_dir_all(installed).error(), io_error_text(ENOTDIR));
}

TEST(FolderLock, HeldFolderRefusesASecondLockUntilReleased) {
  TempDir dir;
  const auto folder = dir.path() / "held";
  {
    auto held = FolderLock::create(folder);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_FALSE(FolderLock::try_lock(folder).ok());
    EXPECT_EQ(FolderLock::create(folder).error(), io_error_text(EEXIST));
  }
  EXPECT_TRUE(FolderLock::try_lock(folder).ok());
  // A link to the folder is not the folder.
  fs::create_directory_symlink(folder, dir.path() / "link");
  EXPECT_FALSE(FolderLock::try_lock(dir.path() / "link").ok());
}

TEST(Files, CreateNewDirTellsMadeFromTaken) {
  TempDir dir;
  EXPECT_EQ(*create_new_dir(dir.path() / "a"), true);
  EXPECT_EQ(*create_new_dir(dir.path() / "a"), false);
  EXPECT_EQ(create_new_dir(dir.path() / "missing" / "a").error(), io_error_text(ENOENT));
}

TEST(Text, LossyConversionReplacesEachMaximalInvalidPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                    // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
      // Long ASCII runs are skipped eight bytes at a time: faults before, inside and after them.
      {"0123456789abcdef\xFFtail", "0123456789abcdef\xEF\xBF\xBDtail"},
      {"\xFF" "0123456789abcdef", "\xEF\xBF\xBD" "0123456789abcdef"},
      {"0123456\xC3\xA9" "789abcdef\xE2\x82", "0123456\xC3\xA9" "789abcdef\xEF\xBF\xBD"},
      {"01234567\xE2\x82\xAC" "89abcdefg\x80", "01234567\xE2\x82\xAC" "89abcdefg\xEF\xBF\xBD"},
      {std::string("nul\0inside and more than eight", 31), std::string("nul\0inside and more than eight", 31)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_to_text_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace tarvo
