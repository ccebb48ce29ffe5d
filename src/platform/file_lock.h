// An advisory lock that holds across processes (flock): two programs that run
// load-change-save on one store take turns instead of writing over each
// other's changes. The lock lives on a small file of its own beside the store,
// so replacing the store (a rename) does not drop it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tarvo {

class FileLock {
 public:
  // Opens or creates `name` in the existing folder `dir` and waits until the
  // lock on it is this object's. Failures are the system's error text.
  static Result<FileLock> acquire(const std::filesystem::path& dir, const std::string& name);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvo
