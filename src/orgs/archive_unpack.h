// Unpacks archive entries into one folder and keeps them there: every
// destination is resolved with links followed (also links made by earlier
// entries of the same archive), and entries whose destination or link target
// would leave the folder are skipped.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

class ArchiveUnpacker {
 public:
  // `folder` must exist. `hard_link_path` turns a hard link's stored target
  // (an archive path) into a path inside the folder, or nothing to skip it.
  ArchiveUnpacker(const std::filesystem::path& folder,
                  std::function<std::optional<std::string>(const std::string&)> hard_link_path);

  // Unpacks the reader's current entry at `relative` (a path text already
  // checked by entry_path_text). Answers true when the entry was unpacked and
  // is not a folder, false for a folder or a skipped entry.
  Result<bool> unpack(TarGzReader& reader, const TarEntry& entry, const std::string& relative);

 private:
  bool link_target_stays_inside(const TarEntry& entry, const std::string& relative) const;

  std::filesystem::path folder_;  // real path when it could be resolved
  std::optional<std::string> folder_error_;  // answered by every unpack
  std::function<std::optional<std::string>(const std::string&)> hard_link_path_;
};

}  // namespace tarvo
