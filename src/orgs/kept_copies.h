// Copies of the user's own changes that a full sync is about to overwrite: the
// files the pre-sync analysis warns about (an existing file on a first sync, a
// file changed since the last sync or one it never wrote) are copied, before
// they are replaced, to
// <profile>/.tarvo-dev/backups/<UTC time of the sync>/<path in ~/.claude>.
//
// Thread-safe: the sync's writers call it side by side.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orgs/file_hashes.h"
#include "orgs/sync_state.h"
#include "platform/result.h"

namespace tarvo {

// <profile>/.tarvo-dev/backups — "Cannot determine home dir"
Result<std::filesystem::path> backups_dir();

class KeptCopies {
 public:
  // `slug`: the organisation, whose recorded files are read when a file is
  // first about to be replaced (a sync that replaces nothing never holds
  // them); `first_sync`: it has no record of a sync yet; `backups`: the
  // folder that receives one sub-folder per sync that keeps anything.
  KeptCopies(std::string slug, bool first_sync, std::filesystem::path backups);

  // Called before the file at `target` (archive path `path`) is replaced, at
  // most once per path: the first entry of a path decides, as a later one
  // would only find this sync's own write. Fails, and the file must then stay
  // as it is, when a copy was due but could not be made.
  Status keep_before_replacing(std::string_view path, const std::filesystem::path& target);

  // Once every file is written: drops the copy of a changed file that the
  // sync rewrote with the very content it had (the analysis lists no such
  // file), and lets go of the previous record. `written`: archive path ->
  // fingerprint of what was written.
  void drop_unchanged(const FileHashes& written);

  // The sync's folder of copies, when anything was kept.
  std::optional<std::string> folder() const;

 private:
  // Whether the file must be copied; `old_hash` gets its fingerprint when the
  // decision needed one.
  bool changed_by_user(std::string_view path, const std::filesystem::path& target, std::string& old_hash);
  Result<std::filesystem::path> sync_folder();

  const std::string slug_;
  const bool first_sync_;
  std::once_flag read_previous_;
  FileHashes previous_;  // the files of the organisation's record, once read
  const std::filesystem::path backups_;
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> modified_;  // copied path -> its fingerprint then
  size_t copies_ = 0;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace tarvo
