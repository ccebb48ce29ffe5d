/*
 * Puts one archive entry on disk, at a path or at a name inside an open folder. Both entry points
 * pick a helper by the entry's type and hand it a folder descriptor, which stays the caller's.
 * Files and symlinks are made under a temporary name in the destination's folder and renamed into
 * place when complete, so a failure leaves what stood there before; a hard link is made directly,
 * after the old name is removed. `shown` serves messages and link records, not file access.
 */
#include "platform/tar_unpack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// An mtime of 0 is written as second 1; the nanoseconds stay 0.
timespec entry_time(const TarEntry& entry) {
  timespec at{};
  at.tv_sec = entry.mtime == 0 ? 1 : static_cast<time_t>(entry.mtime);
  return at;
}

// Removes a file or link in the way; a folder stays and is reported.
int clear_destination(int dir_fd, const std::string& name) {
  struct stat st {};
  // Looks at the name itself, not through a link, so a symlink to a folder is removed like a file.
  // A name that does not exist counts as cleared.
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::unlinkat(dir_fd, name.c_str(), 0) != 0) return errno;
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

// The folder of `destination`, for calls relative to it.
int open_parent(const fs::path& destination) {
  const fs::path parent = destination.parent_path();
  // A bare "a.txt" has no parent, so the working directory stands in. O_PATH is enough for calls
  // relative to the folder and needs no read permission on it.
  return ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// `dir_fd` is the caller's; this closes its own copy.
Status unpack_file(TarGzReader& reader, const TarEntry& entry, int folder_fd, const std::string& name,
                   const fs::path& shown) {
  const int dir_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) return fail(file_error(entry, shown, last_io_error_text()));
  std::string temporary;
  int fd = -1;
  // Only a name already taken is worth another draw; other errors end the loop at once. O_EXCL
  // makes sure the file is new, and 0600 keeps it to its owner until the final mode is set.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_file_name();
    fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const std::string cause = last_io_error_text();
    ::close(dir_fd);
    return fail(file_error(entry, shown, cause));
  }
  // Held while written, so that another process's clean-up leaves it alone.
  ::flock(fd, LOCK_EX);
  auto discard = [&](Error error) -> Status {
    // fd is already -1 when the closing close failed, so the number is not closed twice; another
    // thread may have been given it by then.
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    ::close(dir_fd);
    return error;
  };
  static thread_local char buffer[128 * 1024];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) return discard(n.take_error());
    if (*n == 0) break;
    if (auto written = write_all(fd, std::string_view(buffer, *n)); !written) {
      return discard(fail(file_error(entry, shown, written.error())));
    }
  }
  // Set after the last write, because writing moves the modification time.
  const timespec times[2] = {entry_time(entry), entry_time(entry)};
  // Drops write permission for group and others and the set-id and sticky bits: 0666 becomes 0644,
  // and 04777 becomes 0755. The umask does not narrow fchmod.
  const mode_t mode = static_cast<mode_t>(entry.mode & 0755);
  if (::futimens(fd, times) != 0 || ::fchmod(fd, mode) != 0) {
    return discard(fail(file_error(entry, shown, last_io_error_text())));
  }
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return discard(fail(file_error(entry, shown, last_io_error_text())));
  // Replaces a file or link of that name; a folder there stays and is reported.
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    return discard(fail(file_error(entry, shown, last_io_error_text())));
  }
  ::close(dir_fd);
  return {};
}

Status unpack_symlink(const TarEntry& entry, int folder_fd, const std::string& name, const fs::path& shown,
                      const RecordLink& record_link) {
  const auto refuse = [&](const std::string& cause) {
    return fail(link_error(cause, "symlinking", entry.link_target, shown));
  };
  const int dir_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) return refuse(last_io_error_text());
  std::string temporary;
  // Starts as EEXIST so that the loop runs; if all 16 names are taken, that is the error reported.
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    temporary = temporary_file_name();
    error = ::symlinkat(entry.link_target.c_str(), dir_fd, temporary.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) {
    ::close(dir_fd);
    return refuse(io_error_text(error));
  }
  const auto undo = [&](const std::string& cause) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    ::close(dir_fd);
    return refuse(cause);
  };
  struct stat st {};
  if (::fstatat(dir_fd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return undo(last_io_error_text());
  // Recorded while the link still has its temporary name. The rename keeps device and inode, so
  // the record still fits afterwards, and a failed record costs only the temporary link.
  if (record_link) {
    if (auto recorded = record_link(st.st_dev, st.st_ino, shown, entry.link_target); !recorded) return undo(recorded.error());
  }
  const timespec times[2] = {entry_time(entry), entry_time(entry)};
  ::utimensat(dir_fd, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) return undo(last_io_error_text());
  ::close(dir_fd);
  return {};
}

Status unpack_hard_link(const TarEntry& entry, int dir_fd, const std::string& name, int source_fd,
                        const std::string& source, const fs::path& shown) {
  // linkat does not replace an existing name, so it is cleared first. Flag 0 links a source
  // symlink itself, not its target.
  int error = clear_destination(dir_fd, name);
  if (error == 0 && ::linkat(source_fd, source.c_str(), dir_fd, name.c_str(), 0) != 0) error = errno;
  if (error != 0) return fail(link_error(io_error_text(error), "hard linking", entry.link_target, shown));
  return {};
}

}  // namespace

Status tar_entry_unpack(TarGzReader& reader, const TarEntry& entry, const fs::path& destination,
                        const fs::path& hard_link_source, const fs::path& shown_destination,
                        const RecordLink& record_link) {
  const fs::path& shown = shown_destination.empty() ? destination : shown_destination;
  if (entry.is_directory()) return create_dir_all(destination);
  if (entry.is_pax_global()) return {};
  const int dir_fd = open_parent(destination);
  if (dir_fd < 0) {
    const std::string cause = last_io_error_text();
    if (entry.is_symlink() || entry.is_hard_link()) {
      return fail(link_error(cause, entry.is_symlink() ? "symlinking" : "hard linking", entry.link_target, shown));
    }
    return fail(file_error(entry, shown, cause));
  }
  const std::string name = destination.filename().native();
  Status done;
  if (entry.is_symlink()) {
    done = unpack_symlink(entry, dir_fd, name, shown, record_link);
  } else if (entry.is_hard_link()) {
    // With AT_FDCWD a relative source counts from the working directory, not from the
    // destination's folder.
    done = unpack_hard_link(entry, dir_fd, name, AT_FDCWD, hard_link_source.native(), shown);
  } else {
    // Other type flags land here too and are written as regular files. The bytes come from the
    // reader's current position, so `entry` must be the one next gave last.
    done = unpack_file(reader, entry, dir_fd, name, shown);
  }
  ::close(dir_fd);
  return done;
}

Status tar_entry_unpack_at(TarGzReader& reader, const TarEntry& entry, const PlaceBeneath& destination,
                           const PlaceBeneath* hard_link_source, const fs::path& shown,
                           const RecordLink& record_link) {
  // A folder entry succeeds without being created, unlike in tar_entry_unpack, so making it is
  // left to the caller.
  if (entry.is_directory() || entry.is_pax_global()) return {};
  if (entry.is_symlink()) return unpack_symlink(entry, destination.folder, destination.name, shown, record_link);
  if (entry.is_hard_link()) {
    if (!hard_link_source) return fail(link_error(io_error_text(ENOENT), "hard linking", entry.link_target, shown));
    return unpack_hard_link(entry, destination.folder, destination.name, hard_link_source->folder,
                            hard_link_source->name, shown);
  }
  return unpack_file(reader, entry, destination.folder, destination.name, shown);
}

}  // namespace tarvo
