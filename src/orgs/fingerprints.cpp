#include "orgs/fingerprints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/walks.h"

namespace tarvo {

constexpr size_t kReadPiece = 256u << 10;

namespace {

// Feeds the file's content to `hash` piece by piece, so a file of any size is
// hashed in a fixed amount of memory. Only regular files are read: a FIFO or
// a device is refused instead of waiting on it.
Status hash_file(const std::filesystem::path& file, Sha256& hash) {
  if (file.native().find('\0') != std::string::npos) return fail(io_error_text(EINVAL));
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string error = S_ISDIR(st.st_mode) ? io_error_text(EISDIR) : std::string("Not a regular file");
    ::close(fd);
    return fail(error);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  static thread_local std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kReadPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = last_io_error_text();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    hash.update(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return {};
}

}  // namespace

std::optional<std::string> file_sha256_hex(const std::filesystem::path& file) {
  Sha256 hash;
  if (!hash_file(file, hash)) return std::nullopt;
  return hash.hex_digest();
}

Result<std::string> dir_content_hash(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files = walk_regular_files(dir);
  // std::string compares bytes as unsigned, a prefix first.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  Sha256 hash;
  for (const auto& file : files) {
    hash.update(path_to_text_lossy(file.filename()));
    if (auto read = hash_file(file, hash); !read) return read.take_error();
  }
  return hash.hex_digest();
}

std::string epoch_text(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // duration_cast truncates toward zero, so -0.5 s gives 0 as well.
  return "epoch:" + std::to_string(seconds < 0 ? 0 : seconds);
}

std::string epoch_timestamp() { return epoch_text(std::chrono::system_clock::now()); }

}  // namespace tarvo
