#include "orgs/fingerprints.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/sha256.h"
#include "shell/walks.h"

namespace tarvo {

std::optional<std::string> file_sha256_hex(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  return sha256_hex(*bytes);
}

Result<std::string> dir_content_hash(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files = walk_regular_files(dir);
  // std::string compares bytes as unsigned, a prefix first.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  Sha256 hash;
  for (const auto& file : files) {
    auto content = read_file_bytes(file);
    if (!content) return content.take_error();
    hash.update(path_to_text_lossy(file.filename()));
    hash.update(*content);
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
