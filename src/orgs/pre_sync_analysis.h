// What a full sync of an organisation would do to the Claude Code folder,
// worked out before anything is written: new files and updates of untouched
// files, local changes it would overwrite, files a first sync would overwrite,
// and files of the previous sync the organisation no longer publishes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orgs/file_hashes.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

struct PreSyncFile {
  std::string_view path;  // the archive's path text (or a recorded one, for "deleted"), in `paths`
  std::string_view kind;  // "added", "modified", "collision" or "deleted"
};

struct PreSyncAnalysis {
  std::vector<PreSyncFile> files;
  bool has_warnings = false;  // some file is "modified", "collision" or "deleted"
  TextArena paths;            // holds the path texts of `files`
};

// Downloads the archive (any status), compares it with the folder and the
// organisation's recorded sync state; writes nothing. Entries the full sync
// would skip (links in the folder leading out) are not listed. Archive files
// come first, in archive order (a path given twice where its later entry is),
// then the "deleted" ones in byte order.
Result<PreSyncAnalysis> pre_sync_analysis(std::string_view server_url, std::string_view org_slug,
                                          std::string_view token);

// Written as compact JSON text (see written_answer): the list of a large
// archive is never held as a JSON value.
Json pre_sync_analysis_json(const PreSyncAnalysis& analysis);

}  // namespace tarvo
