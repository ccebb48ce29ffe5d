#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"

namespace tarvo {

Result<FileLock> FileLock::acquire(const std::filesystem::path& dir, const std::string& name) {
  // Opened through the folder, so a long folder path plus the lock's name
  // never goes over the system's path limit.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail(last_io_error_text());
  int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A lock file someone else made read-only still takes a lock.
  if (fd < 0 && errno == EACCES) fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int open_errno = errno;
  ::close(dir_fd);
  if (fd < 0) return fail(io_error_text(open_errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int lock_errno = errno;
    ::close(fd);
    return fail(io_error_text(lock_errno));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // Closing the last descriptor of the open file releases its flock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarvo
