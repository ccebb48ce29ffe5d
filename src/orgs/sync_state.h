// What the last full sync of each organisation wrote into the Claude Code
// folder, kept in sync-state.json beside orgs.json: the tag, the time and a
// fingerprint per written file.
//
// A missing, unreadable or damaged file reads as the empty state and is never
// repaired by a read. Writes replace the file atomically. Writers go through
// update_sync_state, which runs load -> change -> save as one step that no
// other update overlaps, in this process or another one on the same home, so
// two syncs never drop each other's records; readers need no lock. The file is
// read and written as a stream: neither its text nor a JSON value of it is
// ever held whole.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orgs/file_hashes.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct OrgSyncState {
  std::optional<std::string> local_tag;     // the `newTag` of the last full sync
  std::optional<std::string> last_sync_at;  // "epoch:<seconds>"
  FileHashes file_hashes;                   // archive path -> sha256_hex
};

// The record's JSON form: its fields in order, none left out.
const JsonFields<OrgSyncState>& json_fields_for(const OrgSyncState*);

struct SyncStateFile {
  std::map<std::string, OrgSyncState> orgs;  // by organisation slug
};

// <roaming>/tarvo-dev/sync-state.json — "Cannot determine config directory"
Result<std::filesystem::path> sync_state_path();

// Never fails: every failure gives the empty state.
SyncStateFile load_sync_state();
// Fails with the path's text, "create state dir: <cause>", or the write's own text.
Status save_sync_state(const SyncStateFile& state);

// Loads the state, lets `change` edit it and saves it, serialised against every
// other call in this process and in others. Answers the save's outcome.
Status update_sync_state(const std::function<void(SyncStateFile&)>& change);
// The same for one organisation's record, replaced by `record`: its old record
// is never loaded, the others are written back as they were.
Status replace_org_sync_state(std::string_view slug, const OrgSyncState& record);

// Whether a read keeps a record's files or only checks them.
enum class RecordFiles { read, passed_over };

// The record stored under `slug` (exact match), else the empty record; the
// records of other organisations are read past, not kept.
OrgSyncState get_sync_state(std::string_view slug, RecordFiles files = RecordFiles::read);

// Fields in order: local_tag, last_sync_at, file_hashes; none written as null.
Json org_sync_state_json(const OrgSyncState& state);
// The reader of one file's text; exposed for tests. Fails on anything that is
// not a valid state (the text is never shown to anyone).
Result<SyncStateFile> parse_sync_state(std::string_view text);

}  // namespace tarvo
