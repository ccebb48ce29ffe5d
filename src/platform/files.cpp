#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/error_text.h"
#include "platform/text.h"

namespace tarvo {
namespace {

Status write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 10; ++i) out += digits[engine() % 36];
  return out;
}

// The system calls would end the name at its first NUL and act on another
// path; such a name names nothing.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

Error refuse_nul() { return fail(io_error_text(EINVAL)); }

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

Result<std::string> read_file_bytes(const fs::path& file) {
  if (holds_nul(file)) return refuse_nul();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(io_error_text(EISDIR));
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto error = last_io_error_text();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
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
  if (holds_nul(file)) return refuse_nul();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_io_error_text());
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written.ok()) return fail(last_io_error_text());
  return written;
}

Status write_file_atomic(const fs::path& file, std::string_view bytes) {
  if (holds_nul(file)) return refuse_nul();
  fs::path temp = file;
  temp += ".tmp-" + random_suffix();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_io_error_text());
  Status written = write_all(fd, bytes);
  if (written.ok() && ::fsync(fd) != 0) written = fail(last_io_error_text());
  if (::close(fd) != 0 && written.ok()) written = fail(last_io_error_text());
  if (written.ok() && ::rename(temp.c_str(), file.c_str()) != 0) written = fail(last_io_error_text());
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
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

bool path_exists(const fs::path& path) {
  if (holds_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string path_to_text_lossy(const fs::path& path) { return bytes_to_text_lossy(path.native()); }

}  // namespace tarvo
