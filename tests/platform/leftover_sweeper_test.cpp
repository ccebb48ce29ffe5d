#include "platform/leftover_sweeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kLeftover = ".tarvo-aaaaaaaa.tmp";

// `count` folders, each holding a leftover and a file of the user's.
std::vector<fs::path> folders_with_leftovers(const fs::path& root, int count) {
  std::vector<fs::path> folders;
  for (int i = 0; i < count; ++i) {
    const fs::path folder = root / ("skill-" + std::to_string(i));
    fs::create_directories(folder);
    EXPECT_TRUE(write_file(folder / kLeftover, "left by a killed write").ok());
    EXPECT_TRUE(write_file(folder / "SKILL.md", "mine").ok());
    folders.push_back(folder);
  }
  return folders;
}

void queue(LeftoverSweeper& sweeper, const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  sweeper.sweep(fd, st.st_dev, st.st_ino);
  ::close(fd);  // the sweeper keeps its own
}

// Whatever was queued is swept by finish() or, without it, before the
// sweeper is gone; a temporary file a write still holds, and the user's own
// files, stay.
TEST(LeftoverSweeper, QueuedFoldersAreSweptBeforeItStops) {
  TempDir dir;
  const auto folders = folders_with_leftovers(dir.path() / "finished", 50);
  ASSERT_TRUE(write_file(folders[7] / ".tarvo-bbbbbbbb.tmp", "held").ok());
  const int held = ::open((folders[7] / ".tarvo-bbbbbbbb.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    LeftoverSweeper sweeper;
    for (const auto& folder : folders) queue(sweeper, folder);
    sweeper.finish();
    for (const auto& folder : folders) {
      EXPECT_FALSE(fs::exists(folder / kLeftover)) << folder;
      EXPECT_TRUE(fs::exists(folder / "SKILL.md")) << folder;
    }
    EXPECT_TRUE(fs::exists(folders[7] / ".tarvo-bbbbbbbb.tmp"));
  }
  ::close(held);

  const auto dropped = folders_with_leftovers(dir.path() / "dropped", 50);
  {
    LeftoverSweeper sweeper;
    for (const auto& folder : dropped) queue(sweeper, folder);
  }
  for (const auto& folder : dropped) EXPECT_FALSE(fs::exists(folder / kLeftover)) << folder;
}

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Each queued folder holds a descriptor: however far the sweeper falls
// behind, only so many are held, and every folder is still swept.
TEST(LeftoverSweeper, HoldsABoundedNumberOfFolders) {
  TempDir dir;
  const auto folders = folders_with_leftovers(dir.path(), 1500);
  const size_t before = open_descriptors();
  LeftoverSweeper sweeper;
  for (const auto& folder : folders) queue(sweeper, folder);
  EXPECT_LE(open_descriptors(), before + LeftoverSweeper::kMaxQueued + 2);
  sweeper.finish();
  for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder / kLeftover)) << folder;
}

// A write about to begin in a folder waits for that folder's sweep, however
// far behind the sweeper is; a folder never queued is not waited for.
TEST(LeftoverSweeper, AWriteWaitsForItsFolderToBeSwept) {
  TempDir dir;
  const auto folders = folders_with_leftovers(dir.path(), 300);
  LeftoverSweeper sweeper;
  for (const auto& folder : folders) queue(sweeper, folder);
  for (const fs::path& folder : {folders.back(), folders[150]}) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    sweeper.wait_until_swept(fd);
    ::close(fd);
    EXPECT_FALSE(fs::exists(folder / kLeftover)) << folder;
  }
  const fs::path other = dir.path() / "never-queued";
  fs::create_directories(other);
  ASSERT_TRUE(write_file(other / kLeftover, "not this sweeper's").ok());
  const int fd = ::open(other.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  sweeper.wait_until_swept(fd);
  ::close(fd);
  sweeper.finish();
  EXPECT_TRUE(fs::exists(other / kLeftover));
}

}  // namespace
}  // namespace tarvo
