// The skills platform's organisation archive: its address, the download, and
// how an entry's stored path becomes a path text that is safe to join onto a
// folder. Shared by the analysis, the full sync and the unpacking commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

// serverUrl without its trailing "/" + "/api/v1/orgs/" + slug + "/archive?ref=main".
std::string org_archive_url(std::string_view server_url, std::string_view org_slug);

// GET with "Authorization: Bearer <token>" and no time limit; the whole body.
// Errors: "Download failed: <http error>"; with `require_success`, a status
// outside 2xx is "Server returned <code> <reason>" and the body is not read;
// a body that cannot be read is the HTTP error's text alone.
Result<std::string> fetch_org_archive(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                      bool require_success);

// True when the text starts with a drive ("C:").
bool has_drive_prefix(std::string_view text);

// True when a path text may not be joined onto a folder: empty, absolute,
// starting with a backslash or a drive ("C:"), or holding a ".." component
// (components split at "/" and "\").
bool archive_path_is_unsafe(std::string_view text);

// The entry's path text; nothing (the skip mark) for an unsafe path; an error
// when the stored path is not valid UTF-8.
Result<std::optional<std::string>> entry_path_text(const TarEntry& entry);

}  // namespace tarvo
