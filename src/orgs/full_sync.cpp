#include "orgs/full_sync.h"

#include <map>

#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/tar_gz_reader.h"
#include "shell/paths.h"

namespace tarvo {

Json sync_result_json(const SyncResult& result) {
  return Json{{"installed_at", result.installed_at}, {"root", result.root}, {"written", result.written}};
}

Result<SyncResult> sync_org_full(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                 std::string_view new_tag) {
  auto body = fetch_org_archive(server_url, org_slug, token, false);
  if (!body) return body.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  if (auto created = create_dir_all(*root); !created) return created.take_error();
  // Destinations are checked against the folder's real path, so a Claude Code
  // folder that is itself a link still works.
  std::error_code ec;
  const fs::path real_root = fs::canonical(*root, ec);
  if (ec) return fail(io_error_text(ec));

  std::map<std::string, std::string> hashes;
  uint64_t written = 0;
  TarGzReader reader(*body);
  for (;;) {
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) break;
    const TarEntry& entry = **next;
    auto path = entry_path_text(entry);
    if (!path) return path.take_error();
    if (!*path) continue;
    const auto target = resolve_beneath(real_root, **path);
    if (!target) continue;
    if (entry.is_directory()) {
      if (auto made = create_dir_all(*target); !made) return made.take_error();
      continue;
    }
    // Links and special entries are written as regular files holding their stored data.
    if (auto made = create_dir_all(target->parent_path()); !made) return made.take_error();
    auto content = reader.read_all();
    if (!content) return content.take_error();
    if (auto saved = write_file(*target, *content); !saved) return saved.take_error();
    hashes[std::move(**path)] = sha256_hex(*content);
    ++written;
  }

  SyncResult result{epoch_timestamp(), path_to_text_lossy(*root), written};
  OrgSyncState record;
  record.local_tag = std::string(new_tag);
  record.last_sync_at = result.installed_at;
  record.file_hashes = std::move(hashes);
  const Status saved = update_sync_state(
      [&](SyncStateFile& state) { state.orgs[std::string(org_slug)] = std::move(record); });
  if (!saved) {
    return fail("Wrote " + std::to_string(written) + " files, but sync-state.json could not be saved: " +
                saved.error());
  }
  return result;
}

}  // namespace tarvo
