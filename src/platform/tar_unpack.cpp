#include "platform/tar_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

timespec entry_time(const TarEntry& entry) {
  timespec at{};
  at.tv_sec = entry.mtime == 0 ? 1 : static_cast<time_t>(entry.mtime);
  return at;
}

// Removes a file or link in the way; a folder stays and is reported.
int clear_destination(const fs::path& destination) {
  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::unlink(destination.c_str()) != 0) return errno;
  return 0;
}

std::string file_error(const TarEntry& entry, const fs::path& destination, const std::string& cause) {
  return "failed to unpack `" + bytes_to_text_lossy(entry.path) + "` into `" + path_to_text_lossy(destination) +
         "`: " + cause;
}

std::string link_error(const std::string& cause, const char* how, const std::string& target,
                       const fs::path& destination) {
  return cause + " when " + how + " " + bytes_to_text_lossy(target) + " to " + path_to_text_lossy(destination);
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status unpack_file(TarGzReader& reader, const TarEntry& entry, const fs::path& destination, const fs::path& shown) {
  if (const int error = clear_destination(destination); error != 0) {
    return fail(file_error(entry, shown, io_error_text(error)));
  }
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file_error(entry, shown, last_io_error_text()));
  auto discard = [&](Error error) -> Status {
    ::close(fd);
    ::unlink(destination.c_str());
    return error;
  };
  static thread_local char buffer[128 * 1024];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) return discard(n.take_error());
    if (*n == 0) break;
    if (auto written = write_all(fd, buffer, *n); !written) {
      return discard(fail(file_error(entry, shown, written.error())));
    }
  }
  const timespec times[2] = {entry_time(entry), entry_time(entry)};
  const mode_t mode = static_cast<mode_t>(entry.mode & 0755);
  if (::futimens(fd, times) != 0 || ::fchmod(fd, mode) != 0) {
    return discard(fail(file_error(entry, shown, last_io_error_text())));
  }
  if (::close(fd) != 0) {
    const std::string cause = last_io_error_text();
    ::unlink(destination.c_str());
    return fail(file_error(entry, shown, cause));
  }
  return {};
}

Status unpack_symlink(const TarEntry& entry, const fs::path& destination, const fs::path& shown) {
  int error = clear_destination(destination);
  if (error == 0 && ::symlink(entry.link_target.c_str(), destination.c_str()) != 0) error = errno;
  if (error != 0) return fail(link_error(io_error_text(error), "symlinking", entry.link_target, shown));
  const timespec times[2] = {entry_time(entry), entry_time(entry)};
  ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return {};
}

Status unpack_hard_link(const TarEntry& entry, const fs::path& destination, const fs::path& source,
                        const fs::path& shown) {
  int error = clear_destination(destination);
  if (error == 0 && ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), 0) != 0) error = errno;
  if (error != 0) return fail(link_error(io_error_text(error), "hard linking", entry.link_target, shown));
  return {};
}

}  // namespace

Status tar_entry_unpack(TarGzReader& reader, const TarEntry& entry, const fs::path& destination,
                        const fs::path& hard_link_source, const fs::path& shown_destination) {
  const fs::path& shown = shown_destination.empty() ? destination : shown_destination;
  if (entry.is_directory()) return create_dir_all(destination);
  if (entry.is_pax_global()) return {};
  if (entry.is_symlink()) return unpack_symlink(entry, destination, shown);
  if (entry.is_hard_link()) return unpack_hard_link(entry, destination, hard_link_source, shown);
  return unpack_file(reader, entry, destination, shown);
}

}  // namespace tarvo
