#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <string>

#include "platform/error_text.h"
#include "platform/files.h"

namespace tarvo {
namespace {

std::string short_random() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 8; ++i) out += digits[engine() % 36];
  return out;
}

// The path a plain open would write: the last link's target (which need not
// exist yet), or `file`.
Result<fs::path> follow_links(fs::path file, struct stat& st, bool& exists) {
  for (int hops = 0;; ++hops) {
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(last_io_error_text());
      exists = false;
      return file;
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return file;
    if (hops == 40) return fail(io_error_text(ELOOP));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_io_error_text());
    target.resize(static_cast<size_t>(n));
    const fs::path next(target);
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
}

// A short name, so that any name that fits the folder leaves room for it.
fs::path temporary_beside(const fs::path& target) {
  return target.parent_path() / (".tarvo-" + short_random() + ".tmp");
}

int create_exclusive(const fs::path& file, mode_t mode) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

Result<std::unique_ptr<FileReplacement>> FileReplacement::open(const fs::path& file, WriteDurability durability) {
  // The system calls would end the name at its NUL and act on another path.
  if (file.native().find('\0') != std::string::npos) return fail(io_error_text(EINVAL));
  // As for a plain open, the empty name names no file.
  if (file.empty()) return fail(io_error_text(ENOENT));
  std::unique_ptr<FileReplacement> out(new FileReplacement(durability));
  struct stat old {};
  bool exists = false;
  auto target = follow_links(file, old, exists);
  if (!target) return target.take_error();

  if (!exists) {
    const bool in_place = durability == WriteDurability::bulk;
    const fs::path written = in_place ? *target : temporary_beside(*target);
    const int fd = create_exclusive(written, 0666);
    if (fd < 0) return fail(last_io_error_text());
    out->fd_ = fd;
    out->written_ = written;
    if (!in_place) out->target_ = *target;
    out->created_ = true;
    return out;
  }
  if (S_ISDIR(old.st_mode)) return fail(io_error_text(EISDIR));
  if (!S_ISREG(old.st_mode)) return fail(kNotRegularFileText);
  // Whatever a plain open for writing refuses (a read-only file) is refused
  // with the same text; O_NONBLOCK so that a file swapped for a FIFO meanwhile
  // cannot hold the call.
  const int probe = ::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return fail(last_io_error_text());
  struct stat opened {};
  if (::fstat(probe, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(probe);
    return fail(kNotRegularFileText);
  }
  // Other names of the file keep seeing it, and a file this process could not
  // give back to its owner stays the owner's.
  const auto write_in_place = [&]() -> Result<std::unique_ptr<FileReplacement>> {
    if (::ftruncate(probe, 0) != 0) {
      const auto error = last_io_error_text();
      ::close(probe);
      return fail(error);
    }
    ::fcntl(probe, F_SETFL, ::fcntl(probe, F_GETFL) & ~O_NONBLOCK);
    out->fd_ = probe;
    out->written_ = *target;
    out->target_.clear();
    out->created_ = false;
    return std::move(out);
  };
  if (old.st_nlink > 1) return write_in_place();

  const fs::path temp = temporary_beside(*target);
  const int fd = create_exclusive(temp, 0600);
  if (fd < 0) {
    const auto error = last_io_error_text();
    ::close(probe);
    return fail(error);
  }
  struct stat made {};
  if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return write_in_place();
  }
  ::close(probe);
  out->fd_ = fd;
  out->written_ = temp;
  out->target_ = *target;
  out->created_ = true;
  // Before any content goes in, so a private file never sits readable.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(last_io_error_text());
  return out;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_ && created_) ::unlink(written_.c_str());
}

Status FileReplacement::write(std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    piece.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status FileReplacement::commit() {
  if (durability_ == WriteDurability::synced && ::fsync(fd_) != 0) return fail(last_io_error_text());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(last_io_error_text());
  if (!target_.empty() && ::rename(written_.c_str(), target_.c_str()) != 0) return fail(last_io_error_text());
  done_ = true;
  return {};
}

}  // namespace tarvo
