/*
 * Reads, writes and replaces files by path, giving failures as system error text. The reads and
 * write_file open through open_regular, which turns away what is not a regular file; the
 * descriptor then belongs to an Fd, which closes it. Chunked and whole-file reads share one read
 * loop, and the text reads check or repair what the byte read returned. write_file empties its
 * target before writing, while write_file_atomic leaves the replacing to a FileReplacement and its
 * commit.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/text.h"

namespace tarvo {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at the
    // fifth.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

// The system calls would end the name at its first NUL and act on another
// path; such a name names nothing.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

Error refuse_nul() { return fail(io_error_text(EINVAL)); }

Error refuse_special() { return fail(kNotRegularFileText); }

// Owns a descriptor for the length of one call.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, so that a failing close is reported.
  Status close() {
    const int closing = fd;
    // Forgotten before the call, so that the destructor cannot close the same number again once it
    // may belong to another file.
    fd = -1;
    if (::close(closing) != 0) return fail(last_io_error_text());
    return {};
  }
};

// Opens an existing file the way a plain read or write would, except that a
// FIFO never waits for its other end and a socket or device is refused. A
// folder is EISDIR.
Result<int> open_regular(const fs::path& file, int flags, mode_t mode = 0) {
  if (holds_nul(file)) return refuse_nul();
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    // Kept because the stat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // Opening a socket fails with ENXIO, as does a FIFO opened for writing
    // that no one reads.
    if (error == ENXIO && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse_special();
    return fail(io_error_text(error));
  }
  // Asks the descriptor, not the path, so the answer is about the file that was opened even if the
  // path now leads elsewhere.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const auto error = last_io_error_text();
    ::close(fd);
    return fail(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Reached by reads: a folder opens for reading without error, while opening one for writing
    // already fails above.
    if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
    return refuse_special();
  }
  // Blocking reads and writes from here on, as for any regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller owns the descriptor and has to close it.
  return fd;
}

}  // namespace

Status create_dir_all(const fs::path& dir) {
  if (holds_nul(dir)) return refuse_nul();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    // A folder that exists (also through a link) is success.
    if (path_is_dir(dir)) return {};
    return fail(io_error_text(ec));
  }
  return {};
}

namespace {

// Bounds the first reservation: a sparse or lying size must not take memory
// the content never fills.
constexpr off_t kMaxReservation = off_t{64} << 20;

// An empty file ends the loop without a call to `chunk`. Each piece is a view of the local buffer,
// overwritten by the next read, so `chunk` must copy what it wants to keep.
Status read_open_file(Fd& fd, const std::function<Status(std::string_view)>& chunk) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    if (n == 0) return {};
    if (Status taken = chunk(std::string_view(buffer, static_cast<size_t>(n))); !taken) return taken;
  }
}

}  // namespace

Status read_file_chunks(const fs::path& file, const std::function<Status(std::string_view)>& chunk) {
  auto opened = open_regular(file, O_RDONLY);
  if (!opened) return opened.take_error();
  Fd fd(*opened);
  return read_open_file(fd, chunk);
}

namespace {

class OpenFileReader : public ByteReader {
 public:
  explicit OpenFileReader(int fd) : fd_(fd) {}
  // One successful read is enough, so the result may be shorter than `size`; 0 for a non-zero
  // `size` is the end of the file.
  Result<size_t> read(char* out, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.fd, out, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return fail(last_io_error_text());
    }
  }

 private:
  Fd fd_;
};

}  // namespace

Result<std::unique_ptr<ByteReader>> open_file_reader(const fs::path& file) {
  auto opened = open_regular(file, O_RDONLY);
  if (!opened) return opened.take_error();
  return std::unique_ptr<ByteReader>(std::make_unique<OpenFileReader>(*opened));
}

Result<std::string> read_file_bytes(const fs::path& file) {
  auto opened = open_regular(file, O_RDONLY);
  if (!opened) return opened.take_error();
  Fd fd(*opened);
  std::string out;
  try {
    struct stat st {};
    // The size is only a hint: when it is 0 or cannot be had, the read goes on without a
    // reservation.
    if (::fstat(fd.fd, &st) == 0 && st.st_size > 0) {
      if (static_cast<uint64_t>(st.st_size) > kMaxWholeFileBytes) return fail(io_error_text(EFBIG));
      // A 10 MiB file is reserved whole; a 500 MiB one starts with 64 MiB and grows as its bytes
      // arrive.
      out.reserve(static_cast<size_t>(std::min(st.st_size, kMaxReservation)));
    }
    // A total of exactly 1 GiB still passes; the piece that would exceed it ends the read, and
    // what was gathered is dropped.
    Status read = read_open_file(fd, [&](std::string_view bytes) -> Status {
      // A file may grow while it is read, or report no size at all.
      if (out.size() + bytes.size() > kMaxWholeFileBytes) return fail(io_error_text(EFBIG));
      out.append(bytes);
      return {};
    });
    if (!read) return read.take_error();
  } catch (const std::bad_alloc&) {
    return fail(io_error_text(ENOMEM));
  } catch (const std::length_error&) {
    return fail(io_error_text(ENOMEM));
  }
  return out;
}

Result<std::string> read_file_text(const fs::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Result<std::string> read_file_text_lossy(const fs::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return bytes;
  return bytes_to_text_lossy(*bytes);
}

Status write_file(const fs::path& file, std::string_view bytes) {
  // The old content is gone once this open succeeds, so a later failure leaves the file empty or
  // cut short. The mode counts only for a file created here, less the process's umask.
  auto opened = open_regular(file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return opened.take_error();
  Fd fd(*opened);
  Status written = write_all(fd.fd, bytes);
  Status closed = fd.close();
  // Some file systems report a failed write only at close, so both results count; the write's
  // error comes first.
  return written ? closed : written;
}

Status write_file_atomic(const fs::path& file, std::string_view bytes) {
  auto replacement = FileReplacement::open(file, WriteDurability::synced);
  if (!replacement) return replacement.take_error();
  // Returning before commit destroys the replacement, which discards the unfinished write.
  if (Status written = (*replacement)->write(bytes); !written) return written;
  return (*replacement)->commit();
}

bool path_is_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool path_is_dir(const fs::path& path) {
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False also covers a link whose target is gone and a path that may not be searched, so it does
// not prove the name is free.
bool path_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<FileVersion> file_version(const fs::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string path_to_text_lossy(const fs::path& path) { return bytes_to_text_lossy(path.native()); }

bool path_is_plain_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<bool> create_new_dir(const fs::path& dir) {
  // The mkdir itself is the test, so of two callers racing for one name only one gets true.
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(last_io_error_text());
}

Status remove_dir_all(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(last_io_error_text());
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(dir.c_str()) != 0) return fail(last_io_error_text());
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return fail(io_error_text(ENOTDIR));
  std::error_code ec;
  // Links inside the tree are removed, not followed. A failure part way leaves the folder with
  // some of its content already gone.
  fs::remove_all(dir, ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

Status swap_in_folder(const fs::path& staging, const fs::path& installed, const fs::path& aside) {
  struct stat st {};
  if (::lstat(installed.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(last_io_error_text());
    // With nothing installed a plain rename is enough, and no old content is left to remove.
    if (::rename(staging.c_str(), installed.c_str()) != 0) return fail(last_io_error_text());
    return {};
  }
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(io_error_text(ENOTDIR));
  // Both names change hands at once, so `installed` is never missing; the old content is now at
  // `staging`.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These two mean the exchange is not supported here; any other error ends the call with nothing
  // moved.
  if (errno != EINVAL && errno != ENOSYS) return fail(last_io_error_text());
  if (::rename(installed.c_str(), aside.c_str()) != 0) return fail(last_io_error_text());
  if (::rename(staging.c_str(), installed.c_str()) != 0) {
    // Taken before the rename back to `installed`, which may overwrite errno.
    const std::string error = last_io_error_text();
    ::rename(aside.c_str(), installed.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace tarvo
