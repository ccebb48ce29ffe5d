#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/random_name.h"

namespace tarvo {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tarvo-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryLetters = 8;

int open_folder(const fs::path& folder) {
  return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_at(int dir_fd, const fs::path& folder) {
  if (folder.empty()) return ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  return ::openat(dir_fd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder and name a plain open would write: the last link's target (which
// need not exist yet), or `name` in `dir_fd`. `dir_fd` is the folder's, owned
// by the caller, and may be replaced by the folder of a link's target.
Status follow_links(int& dir_fd, std::string& name, struct stat& st, bool& exists) {
  for (int hops = 0;; ++hops) {
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(last_io_error_text());
      exists = false;
      return {};
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return {};
    if (hops == 40) return fail(io_error_text(ELOOP));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_io_error_text());
    target.resize(static_cast<size_t>(n));
    const fs::path next(target);
    const int next_fd = next.is_absolute() ? open_folder(next.parent_path()) : open_folder_at(dir_fd, next.parent_path());
    if (next_fd < 0) return fail(last_io_error_text());
    ::close(dir_fd);
    dir_fd = next_fd;
    name = next.filename().native();
  }
}

int create_exclusive(int dir_fd, const std::string& name, mode_t mode) {
  return ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// A temporary file in the folder, locked for as long as it is written so that
// the clean-up of another process leaves it alone.
int create_temporary(int dir_fd, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = temporary_file_name();
    const int fd = create_exclusive(dir_fd, name, mode);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

Status write_all_at(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return {};
}

}  // namespace

bool is_temporary_file_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters + kTemporarySuffix.size()) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  for (char c : name.substr(kTemporaryPrefix.size(), kTemporaryLetters)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string temporary_file_name() {
  std::string out(kTemporaryPrefix);
  out += random_name(kTemporaryLetters);
  out += kTemporarySuffix;
  return out;
}

void remove_temporary_leftovers(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_temporary_leftovers_at(fd);
  ::close(fd);
}

void remove_temporary_leftovers_at(int folder_fd) {
  const int dir_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  // A link under a temporary name is one a killed unpack made and never moved
  // into place; one made in the last minute may still be on its way.
  const time_t recent = ::time(nullptr) - 60;
  // Listed with the system call itself: a sync lists every folder it enters,
  // and a directory stream costs two more calls and an allocation each time.
  alignas(struct dirent64) char listed[8192];
  for (;;) {
    const ssize_t size = ::getdents64(dir_fd, listed, sizeof listed);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(listed + at);
      at += entry->d_reclen;
      if (!is_temporary_file_name(entry->d_name)) continue;
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        if (st.st_ctime < recent) ::unlinkat(dir_fd, entry->d_name, 0);
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir_fd, entry->d_name, 0);
      ::close(fd);
    }
  }
  ::close(dir_fd);
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::open(const fs::path& file, WriteDurability durability) {
  // The system calls would end the name at its NUL and act on another path.
  if (file.native().find('\0') != std::string::npos) return fail(io_error_text(EINVAL));
  // As for a plain open, the empty name names no file.
  if (file.empty()) return fail(io_error_text(ENOENT));
  const int dir_fd = open_folder(file.parent_path());
  if (dir_fd < 0) return fail(last_io_error_text());
  return opened(dir_fd, file.filename().native(), durability);
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::open_at(int dir_fd, std::string name,
                                                                  WriteDurability durability) {
  if (name.find('\0') != std::string::npos) return fail(io_error_text(EINVAL));
  if (name.empty()) return fail(io_error_text(ENOENT));
  const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(last_io_error_text());
  return opened(own, std::move(name), durability);
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::opened(int dir_fd, std::string name,
                                                                 WriteDurability durability) {
  std::unique_ptr<FileReplacement> out(new FileReplacement(durability));
  out->dir_fd_ = dir_fd;
  out->target_ = std::move(name);
  struct stat old {};
  bool exists = false;
  if (auto followed = follow_links(out->dir_fd_, out->target_, old, exists); !followed) return followed.take_error();

  if (!exists) {
    // A new file takes the modes a plain create would give it.
    out->fd_ = create_temporary(out->dir_fd_, 0666, out->temporary_);
    if (out->fd_ < 0) return fail(last_io_error_text());
    return out;
  }
  if (S_ISDIR(old.st_mode)) return fail(io_error_text(EISDIR));
  if (!S_ISREG(old.st_mode)) return fail(kNotRegularFileText);
  // Whatever a plain open for writing refuses (a read-only file) is refused
  // with the same text; O_NONBLOCK so that a file swapped for a FIFO meanwhile
  // cannot hold the call.
  const int probe =
      ::openat(out->dir_fd_, out->target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (probe < 0) return fail(last_io_error_text());
  struct stat opened {};
  const bool regular = ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode);
  ::close(probe);
  if (!regular) return fail(kNotRegularFileText);

  out->fd_ = create_temporary(out->dir_fd_, 0600, out->temporary_);
  if (out->fd_ < 0) return fail(last_io_error_text());
  // Other names of the file keep seeing it, and a file this process could not
  // give back to its owner stays the owner's: the content is copied in place.
  struct stat made {};
  const bool foreign = ::fstat(out->fd_, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
                       ::fchown(out->fd_, old.st_uid, old.st_gid) != 0;
  if (old.st_nlink > 1 || foreign) {
    out->in_place_ = true;
    return out;
  }
  // Before any content goes in, so a private file never sits readable.
  if (::fchmod(out->fd_, old.st_mode & 07777) != 0) return fail(last_io_error_text());
  return out;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_ && !temporary_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, temporary_.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

Status FileReplacement::write(std::string_view piece) {
  if (auto written = write_all(fd_, piece); !written) return written;
  size_ += piece.size();
  // A large file that is flushed at the end goes to disk while the rest is
  // still being written, so that the flush waits for its tail alone. Only a
  // start: a failure shows in the flush.
  if (durability_ == WriteDurability::synced && !in_place_ && size_ - flushing_ >= kFlushAhead) {
    ::sync_file_range(fd_, static_cast<off_t>(flushing_), static_cast<off_t>(size_ - flushing_),
                      SYNC_FILE_RANGE_WRITE);
    flushing_ = size_;
  }
  return {};
}

// The finished content into the target itself. The room is reserved first, so
// a full disk refuses the write before the old content is touched.
Status FileReplacement::copy_in_place() {
  const int target = ::openat(dir_fd_, target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (target < 0) return fail(last_io_error_text());
  const auto close_with = [&](Status status) {
    if (::close(target) != 0 && status) return Status(fail(last_io_error_text()));
    return status;
  };
  if (size_ > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size_)) != 0 &&
      errno != EOPNOTSUPP) {
    return close_with(fail(last_io_error_text()));
  }
  // The content is complete before the target is touched, and the kernel
  // copies it in one call where it can: the time in which a killed process
  // leaves a mix of old and new is that call alone.
  off_t offset = 0;
  while (static_cast<uint64_t>(offset) < size_) {
    off_t out = offset;
    const ssize_t n = ::copy_file_range(fd_, &offset, target, &out, static_cast<size_t>(size_ - offset), 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Not between these two files: by hand, from where it got to.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
    return close_with(fail(last_io_error_text()));
  }
  static thread_local char buffer[128 * 1024];
  while (static_cast<uint64_t>(offset) < size_) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return close_with(fail(last_io_error_text()));
    }
    if (n == 0) break;
    if (auto written = write_all_at(target, buffer, static_cast<size_t>(n), offset); !written) {
      return close_with(written);
    }
    offset += n;
  }
  if (::ftruncate(target, static_cast<off_t>(size_)) != 0) return close_with(fail(last_io_error_text()));
  if (durability_ == WriteDurability::synced && ::fsync(target) != 0) return close_with(fail(last_io_error_text()));
  return close_with({});
}

Status FileReplacement::commit() {
  if (in_place_) {
    if (auto copied = copy_in_place(); !copied) return copied;
    const int fd = fd_;
    fd_ = -1;
    ::close(fd);
    ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    done_ = true;
    return {};
  }
  if (durability_ == WriteDurability::synced && ::fsync(fd_) != 0) return fail(last_io_error_text());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(last_io_error_text());
  if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, target_.c_str()) != 0) return fail(last_io_error_text());
  done_ = true;
  return {};
}

}  // namespace tarvo
