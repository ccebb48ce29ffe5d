/*
 * Exercises NewFile, which collects content in a file without a name and gives it one only at
 * commit(). The usual path is to open a folder by descriptor, call open_at, write, then commit or
 * drop the object, and look through the folder's path at what appeared. Results have two layers:
 * the outer one carries an error, the inner one is empty when no unnamed file could be made, or
 * false when commit() did not give the name.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/files.h"
#include "support/another_user.h"
#include "support/small_disk.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::SmallDisk;
using testing::TempDir;

// Hidden entries count too, so a leftover temporary file would show.
size_t names_in(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// Owns the descriptor for its scope. O_PATH is enough to resolve names against the folder, though
// not to read its entries.
struct Folder {
  explicit Folder(const fs::path& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() { ::close(fd); }
  int fd;
};

// Each piece is copied out before the next call asks for another; false marks the end. An error
// fails the test and returns what was read so far.
std::string read_back_all(NewFile& file, size_t& pieces) {
  std::string out;
  std::string_view piece;
  pieces = 0;
  for (;;) {
    auto more = file.read_back(piece);
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) return out;
    out.append(piece);
    ++pieces;
  }
}

// The name appears only at commit, with the whole content and the modes a
// plain create gives under the umask; a file never committed leaves nothing.
TEST(NewFile, NameAppearsOnlyWithTheWholeContent) {
  for (const mode_t umask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(umask);
    TempDir dir;
    Folder folder(dir.path());
    // The umask belongs to the whole process, so it is changed only around open_at. The mode
    // checked below must therefore be settled there, not at commit().
    const mode_t before = ::umask(umask);
    auto made = NewFile::open_at(folder.fd, "SKILL.md");
    ::umask(before);
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE(*made) << "this file system makes unnamed files";
    ASSERT_TRUE((*made)->write("first half, ").ok());
    ASSERT_TRUE((*made)->write("second half").ok());
    EXPECT_EQ(names_in(dir.path()), 0u);
    auto named = (*made)->commit();
    ASSERT_TRUE(named.ok()) << named.error();
    EXPECT_TRUE(*named);
    made->reset();
    EXPECT_EQ(*read_file_bytes(dir.path() / "SKILL.md"), "first half, second half");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "SKILL.md").c_str(), &st), 0);
    // 022 leaves 0644 and 077 leaves 0600.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~umask);
    EXPECT_EQ(st.st_nlink, 1u);

    auto dropped = NewFile::open_at(folder.fd, "never.md");
    ASSERT_TRUE(dropped.ok() && *dropped);
    ASSERT_TRUE((*dropped)->write("abandoned").ok());
    dropped->reset();
    // The one name is SKILL.md from the first half.
    EXPECT_EQ(names_in(dir.path()), 1u);
  }
}

// A user without privileges names the file too (older kernels refuse them
// the descriptor's own name, and /proc serves).
TEST(NewFile, AnUnprivilegedUserNamesItToo) {
  TempDir dir;
  // The other user must own the folder to create a name in it; a group of -1 leaves the group
  // unchanged.
  ASSERT_EQ(::chown(dir.path().c_str(), testing::another_user(), static_cast<gid_t>(-1)), 0);
  // The steps return a Status instead of asserting, as the helper hands back the failure as text,
  // empty on success.
  const std::string failure = testing::run_as_another_user([&]() -> Status {
    Folder folder(dir.path());
    auto made = NewFile::open_at(folder.fd, "agent.md");
    if (!made) return made.take_error();
    if (!*made) return fail("no unnamed files here");
    if (auto written = (*made)->write("content"); !written) return written;
    auto named = (*made)->commit();
    if (!named) return named.take_error();
    if (!*named) return fail("not named");
    return {};
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(*read_file_bytes(dir.path() / "agent.md"), "content");
}

// Something that took the name meanwhile is left alone, and the content can
// still be had, in pieces, for the caller's other way.
TEST(NewFile, TakenNameIsLeftAloneAndTheContentReadBack) {
  TempDir dir;
  Folder folder(dir.path());
  auto made = NewFile::open_at(folder.fd, "notes.md");
  ASSERT_TRUE(made.ok() && *made);
  std::string content;
  // Just over 300 KiB, to need more than one piece; numbered lines make a lost or misplaced piece
  // visible.
  for (int i = 0; content.size() < (300u << 10); ++i) content += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE((*made)->write(content).ok());
  ASSERT_TRUE(write_file(dir.path() / "notes.md", "the user's own").ok());
  auto named = (*made)->commit();
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_FALSE(*named);
  EXPECT_EQ(*read_file_bytes(dir.path() / "notes.md"), "the user's own");
  size_t pieces = 0;
  // The content has to be read before reset(), since no name leads to it.
  EXPECT_EQ(read_back_all(**made, pieces), content);
  EXPECT_GT(pieces, 1u);
  made->reset();
  EXPECT_EQ(names_in(dir.path()), 1u);
}

TEST(NewFile, BadNamesAreRefused) {
  TempDir dir;
  Folder folder(dir.path());
  // Empty, with a slash, and with a NUL inside, which the length 3 keeps in the string.
  for (const std::string& name : {std::string(), std::string("a/b"), std::string("a\0b", 3)}) {
    auto made = NewFile::open_at(folder.fd, name);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), io_error_text(EINVAL));
  }
  EXPECT_EQ(names_in(dir.path()), 0u);
}

// A full disk fails the write with the system's text and no name appears.
TEST(NewFile, FullDiskFailsAndLeavesNoName) {
  SmallDisk disk("64k");
  if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
  const fs::path& mount = disk.path();
  Folder folder(mount);
  auto made = NewFile::open_at(folder.fd, "big.md");
  ASSERT_TRUE(made.ok() && *made);
  // 256 KiB cannot fit on a 64 KiB disk, so write() itself has to report the failure, before any
  // commit().
  const Status written = (*made)->write(std::string(256u << 10, 'x'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");
  made->reset();
  EXPECT_EQ(names_in(mount), 0u);
}

}  // namespace
}  // namespace tarvo
