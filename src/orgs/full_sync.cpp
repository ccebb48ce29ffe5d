#include "orgs/full_sync.h"

#include <functional>
#include <map>

#include "orgs/archive_walk.h"
#include "orgs/claude_root.h"
#include "orgs/fingerprints.h"
#include "orgs/kept_copies.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"

namespace tarvo {
namespace {

// Writes one file from its pieces, hashing them on the way; the old content
// stays until the new one is complete.
Status write_entry(const fs::path& target, EntryContent& content, std::string& hash_out) {
  auto file = FileReplacement::open(target, WriteDurability::bulk);
  if (!file) return file.take_error();
  Sha256 hash;
  std::string_view piece;
  for (;;) {
    auto more = content.next(piece);
    if (!more) return more.take_error();
    if (!*more) break;
    hash.update(piece);
    if (auto written = (*file)->write(piece); !written) return written;
  }
  if (auto committed = (*file)->commit(); !committed) return committed;
  // Into the room the reader made: the text stays with the reader's memory,
  // not scattered over the writers'.
  hash_out.assign(hash.hex_digest());
  return {};
}

}  // namespace

Json sync_result_json(const SyncResult& result) {
  return Json{{"installed_at", result.installed_at},
              {"root", result.root},
              {"written", result.written},
              {"backup_dir", result.backup_dir ? Json(*result.backup_dir) : Json(nullptr)}};
}

Result<SyncResult> sync_org_full(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                 std::string_view new_tag) {
  GiveBackMemory give_back;
  auto download = open_org_archive(server_url, org_slug, token);
  if (!download) return download.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  if (auto created = create_dir_all(*root); !created) return created.take_error();
  std::error_code ec;
  const fs::path real_root = fs::canonical(*root, ec);
  if (ec) return fail(io_error_text(ec));

  // What the user changed since the last sync is copied aside before it is replaced.
  auto backups = backups_dir();
  if (!backups) return backups.take_error();
  KeptCopies kept(get_sync_state(org_slug), *backups);

  auto links = load_made_links();
  if (!links) return links.take_error();
  FolderResolver paths(real_root, **links);
  // Archive path -> fingerprint, filled in by the writers; the later entry of
  // a path is written last, so its fingerprint is the one kept.
  std::map<std::string, std::string> hashes;
  uint64_t count = 0;  // files written
  Status walked =
      walk_archive_files((*download)->body(), paths, ArchiveWalk::writing, [&](ArchiveFile& file, size_t) {
        ++count;
        auto slot = hashes.try_emplace(std::move(file.path)).first;
        const std::string* hash_key = &slot->first;
        std::string* hash = &slot->second;
        hash->reserve(64);
        // Entries for one file go to one writer, in archive order.
        const size_t route = std::hash<std::string>{}(file.target);
        return std::pair<size_t, EntryWorkers::Work>(
            route, [to = std::move(file.target), relative = hash_key, &real_root, &links = **links, hash,
                    &kept](EntryContent& content) -> Status {
              auto target = final_write_target(real_root, links, *relative, to);
              if (!target) return target.take_error();
              if (auto copied = kept.keep_before_replacing(*relative, fs::path(*target)); !copied) return copied;
              return write_entry(fs::path(std::move(*target)), content, *hash);
            });
      });
  if (!walked) return walked.take_error();

  kept.drop_unchanged(hashes);
  SyncResult result{epoch_timestamp(), path_to_text_lossy(*root), count, kept.folder()};
  OrgSyncState record;
  record.local_tag = std::string(new_tag);
  record.last_sync_at = result.installed_at;
  record.file_hashes = std::move(hashes);
  const Status saved = update_sync_state(
      [&](SyncStateFile& state) { state.orgs[std::string(org_slug)] = std::move(record); });
  if (!saved) {
    return fail("Wrote " + std::to_string(count) + " files, but sync-state.json could not be saved: " +
                saved.error());
  }
  return result;
}

}  // namespace tarvo
