// Unpacks archive entries into one folder and keeps them there: every
// destination is resolved against the file system as it is, with links
// followed. Links an archive made (in this command or an earlier one, as
// MadeLinks records them) must stay inside the folder, and entries whose
// destination or link target would leave it are skipped; links the user made
// lead wherever they point. Every link this makes is recorded before it
// appears under its name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/dir_handle.h"
#include "platform/made_links.h"
#include "platform/path_beneath.h"
#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

class ArchiveUnpacker {
 public:
  // `folder` must exist. `hard_link_path` turns a hard link's stored target
  // (an archive path) into a path inside the folder, or nothing to skip it.
  // Error texts name destinations below `shown_folder` (default: `folder`),
  // for a folder that is moved into its place afterwards.
  ArchiveUnpacker(const std::filesystem::path& folder, MadeLinks& links,
                  std::function<std::optional<std::string>(const std::string&)> hard_link_path,
                  std::filesystem::path shown_folder = {});

  // Unpacks the reader's current entry at `relative` (a path text already
  // checked by entry_path_text). Answers true when the entry was unpacked and
  // is not a folder, false for a folder or a skipped entry. A destination the
  // system cannot name is an error naming the entry.
  Result<bool> unpack(TarGzReader& reader, const TarEntry& entry, const std::string& relative);

 private:
  Result<bool> link_target_stays_inside(const TarEntry& entry, const std::string& relative) const;
  Result<std::optional<std::filesystem::path>> resolve(std::string_view relative, bool follow_final) const;
  std::filesystem::path shown(const std::filesystem::path& destination) const;
  bool is_users_link(const std::filesystem::path& path) const;
  // Where the write for `relative` lands, by descriptor; nothing when it
  // leads out. Errors name `shown`.
  Result<std::optional<PlaceBeneath>> place(std::string_view relative, const BeneathOptions& options,
                                            const std::filesystem::path& shown) const;

  std::filesystem::path folder_;  // real path when it could be resolved
  DirHandle folder_handle_;       // every write goes through it
  std::filesystem::path shown_folder_;
  std::optional<std::string> folder_error_;  // answered by every unpack
  std::function<std::optional<std::string>(const std::string&)> hard_link_path_;
  MadeLinks& links_;
  std::set<std::filesystem::path> tidied_;  // folders cleared of temporary leftovers
};

}  // namespace tarvo
