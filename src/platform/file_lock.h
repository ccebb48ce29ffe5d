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

// A folder held under an exclusive lock for as long as this object lives, so
// that another process's clean-up can tell a folder in use from a leftover.
class FolderLock {
 public:
  // Creates the folder `dir` (its parent exists) and locks it.
  static Result<FolderLock> create(const std::filesystem::path& dir);
  // Locks the existing folder `dir` when nobody holds it; never waits, and
  // never follows a link.
  static Result<FolderLock> try_lock(const std::filesystem::path& dir);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();  // releases the lock

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvo
