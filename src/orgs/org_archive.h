// The skills platform's organisation archive: its address, the download, and
// how an entry's stored path becomes a path text that is safe to join onto a
// folder. Shared by the analysis, the full sync and the unpacking commands.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/http_client.h"
#include "platform/result.h"
#include "platform/tar_gz_reader.h"
#include "platform/threads.h"

namespace tarvo {

// serverUrl without its trailing "/" + "/api/v1/orgs/" + slug + "/archive?ref=main".
std::string org_archive_url(std::string_view server_url, std::string_view org_slug);

// The archive's body as it arrives. The request runs on a thread of its own
// and hands the body through a bounded channel, so neither the body nor an
// entry is ever held whole.
class ArchiveDownload {
 public:
  ~ArchiveDownload();  // stops a transfer still running
  ArchiveDownload(const ArchiveDownload&) = delete;
  ArchiveDownload& operator=(const ArchiveDownload&) = delete;

  // The body's pieces; a body that cannot be read ends with the HTTP error's
  // text alone.
  ByteSource& body() { return channel_; }

 private:
  friend Result<std::unique_ptr<ArchiveDownload>> open_org_archive(std::string_view, std::string_view,
                                                                   std::string_view, std::chrono::seconds);
  ArchiveDownload();
  struct Head;
  std::unique_ptr<Head> head_;
  ByteChannel channel_;
  Thread transfer_;
};

// GET with "Authorization: Bearer <token>" and no overall time limit, answered
// once the head has arrived; a platform that sends nothing for `stall_limit`
// ends the download (before the head: the error; after it: the body's error).
// Errors: "Download failed: <http error>"; a status outside 2xx is "Server
// returned <code> <reason>" and the body is not read.
Result<std::unique_ptr<ArchiveDownload>> open_org_archive(std::string_view server_url, std::string_view org_slug,
                                                          std::string_view token,
                                                          std::chrono::seconds stall_limit = kHttpStallLimit);

// True when the text starts with a drive ("C:").
bool has_drive_prefix(std::string_view text);

// True when a path text may not be joined onto a folder: empty, absolute,
// starting with a backslash or a drive ("C:"), or holding a ".." component
// (components split at "/" and "\").
bool archive_path_is_unsafe(std::string_view text);

// The entry's path text; nothing (the skip mark) for an unsafe path; an error
// when the stored path is not valid UTF-8, or is longer than the system can
// name (4,096 bytes in all, 255 in one component).
Result<std::optional<std::string>> entry_path_text(const TarEntry& entry);

// "archive entry path too long for this system: `<path>`", the path shortened
// in its middle when it is long.
std::string archive_path_too_long_text(std::string_view path);

}  // namespace tarvo
