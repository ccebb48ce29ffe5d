// The full sync: every file of an organisation's archive written under the
// Claude Code folder, and the organisation's sync state replaced with the tag,
// the time and the fingerprint of every file written. Nothing is removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

// The answer of sync_org_full and sync_org_archive.
struct SyncResult {
  std::string installed_at;  // "epoch:<seconds>", taken after the last write
  std::string root;          // the Claude Code folder as text
  uint64_t written = 0;      // files written; folders do not count
  // Where the full sync kept copies of the files the user had changed before
  // it replaced them (see KeptCopies); none when it kept nothing.
  std::optional<std::string> backup_dir;
};

// Every member written, in declared order; no copy kept writes null.
const JsonFields<SyncResult>& json_fields_for(const SyncResult*);

// Downloads the archive (any status) and writes it. Entries whose path, links
// followed, would leave the Claude Code folder are skipped. A file the user
// changed is copied aside first; when that copy fails, the sync stops there
// and the file stays as it was. When the files are
// written but sync-state.json cannot be saved, the answer is an error naming
// the count and the cause, not a plain success.
Result<SyncResult> sync_org_full(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                 std::string_view new_tag);

}  // namespace tarvo
