/*
 * Mounts a tmpfs in a temporary folder; a failed mount is kept as text for the test to read, not
 * thrown.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>

#include "platform/error_text.h"

namespace tarvo::testing {

SmallDisk::SmallDisk(const std::string& size) : path_(dir_.path() / "small") {
  std::filesystem::create_directory(path_);
  const std::string options = "size=" + size;
  if (::mount("tarvo-test", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    refused_ = "no tmpfs can be mounted here: " + io_error_text(errno);
  }
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ is destroyed, so the folder is unmounted before its removal.
  if (refused_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace tarvo::testing
