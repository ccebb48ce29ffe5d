#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/error_text.h"
#include "platform/files.h"

namespace tarvo {
namespace {

constexpr size_t kReadBack = 128u << 10;

// Whether naming by the descriptor itself was refused once: older kernels
// allow it only to privileged callers, and /proc then does the same job.
std::atomic<bool> empty_path_refused{false};

bool link_unnamed(int fd, int dir_fd, const std::string& name) {
  if (!empty_path_refused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    empty_path_refused.store(true, std::memory_order_relaxed);
  }
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, path, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

Result<std::unique_ptr<NewFile>> NewFile::open_at(int dir_fd, std::string name) {
  if (name.empty() || name.find('\0') != std::string::npos || name.find('/') != std::string::npos) {
    return fail(io_error_text(EINVAL));
  }
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Not on this file system, or a kernel without unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::unique_ptr<NewFile>();
    return fail(last_io_error_text());
  }
  return std::unique_ptr<NewFile>(new NewFile(dir_fd, fd, std::move(name)));
}

NewFile::~NewFile() { ::close(fd_); }

Status NewFile::write(std::string_view piece) { return write_all(fd_, piece); }

Result<bool> NewFile::commit() {
  if (link_unnamed(fd_, dir_fd_, name_)) return true;
  // Taken meanwhile, or no way to name it here (no /proc): the caller's other way.
  if (errno == EEXIST || errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP) return false;
  return fail(last_io_error_text());
}

Result<bool> NewFile::read_back(std::string_view& piece) {
  if (!buffer_) buffer_.reset(new char[kReadBack]);
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer_.get(), kReadBack, static_cast<off_t>(read_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    read_ += static_cast<uint64_t>(n);
    piece = std::string_view(buffer_.get(), static_cast<size_t>(n));
    return n > 0;
  }
}

}  // namespace tarvo
