// What a full sync of an organisation would do to the Claude Code folder,
// worked out before anything is written: new files and updates of untouched
// files, local changes it would overwrite, files a first sync would overwrite,
// and files of the previous sync the organisation no longer publishes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct PreSyncFile {
  std::string path;  // the archive's path text (or a recorded one, for "deleted")
  std::string kind;  // "added", "modified", "collision" or "deleted"
};

struct PreSyncAnalysis {
  std::vector<PreSyncFile> files;
  bool has_warnings = false;  // some file is "modified", "collision" or "deleted"
};

// Downloads the archive (any status), compares it with the folder and the
// organisation's recorded sync state; writes nothing. Entries the full sync
// would skip (links in the folder leading out) are not listed. Archive files
// come first, in archive order (a path given twice where its later entry is),
// then the "deleted" ones in byte order.
Result<PreSyncAnalysis> pre_sync_analysis(std::string_view server_url, std::string_view org_slug,
                                          std::string_view token);

// Every member written, in declared order.
const JsonFields<PreSyncFile>& json_fields_for(const PreSyncFile*);
const JsonFields<PreSyncAnalysis>& json_fields_for(const PreSyncAnalysis*);

}  // namespace tarvo
