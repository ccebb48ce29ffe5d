#include "orgs/fingerprints.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/walks.h"

namespace tarvo {

namespace {

// Feeds the file's content to `hash` piece by piece, so a file of any size is
// hashed in a fixed amount of memory. Only regular files are read: a FIFO or
// a device is refused instead of waiting on it.
Status hash_file(const std::filesystem::path& file, Sha256& hash) {
  return read_file_chunks(file, [&](std::string_view piece) -> Status {
    hash.update(piece);
    return {};
  });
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
