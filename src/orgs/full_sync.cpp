#include "orgs/full_sync.h"

#include <functional>
#include <map>

#include "orgs/claude_root.h"
#include "orgs/entry_workers.h"
#include "orgs/fingerprints.h"
#include "orgs/folder_resolver.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {
namespace {

// Content in flight between the reader and the writers.
constexpr size_t kContentInFlight = 4u << 20;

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
  return Json{{"installed_at", result.installed_at}, {"root", result.root}, {"written", result.written}};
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

  FolderResolver paths(real_root);
  // Archive path -> fingerprint, filled in by the writers; the later entry of
  // a path is written last, so its fingerprint is the one kept.
  std::map<std::string, std::string> hashes;
  uint64_t count = 0;  // entries begun, in archive order
  std::optional<std::pair<size_t, Error>> failure;
  {
    auto started = EntryWorkers::start(entry_worker_count(), kContentInFlight);
    if (!started) return started.take_error();
    EntryWorkers& workers = **started;
    TarGzReader reader((*download)->body());
    auto stop = [&](Error error) { failure.emplace(count, std::move(error)); };
    for (;;) {
      auto next = reader.next();
      if (!next) {
        stop(next.take_error());
        break;
      }
      if (!*next) break;
      const TarEntry& entry = **next;
      auto path = entry_path_text(entry);
      if (!path) {
        stop(path.take_error());
        break;
      }
      if (!*path) continue;
      if (entry.is_directory()) {
        auto made = paths.folder(**path, true);
        if (!made) {
          stop(made.take_error());
          break;
        }
        continue;
      }
      // Links and special entries are written as regular files holding their stored data.
      auto target = paths.file_text(**path, true);
      if (!target) {
        stop(target.take_error());
        break;
      }
      if (!*target) continue;
      std::string* hash = &hashes.try_emplace(std::move(**path)).first->second;
      hash->reserve(64);
      // Entries for one file go to one writer, in archive order.
      const size_t route = std::hash<std::string>{}(**target);
      const bool going = workers.begin(count++, route, entry.size,
                                       [to = std::move(**target), hash](EntryContent& content) {
                                         return write_entry(fs::path(to), content, *hash);
                                       });
      if (!going) break;
      if (auto fed = feed_entry_content(reader, entry, workers); !fed) {
        // The reader's error, not the cut-short task's, is the answer.
        workers.abandon_current();
        failure.emplace(count - 1, fed.take_error());
        break;
      }
      workers.end();
    }
    auto written = workers.finish();
    if (written && (!failure || written->first < failure->first)) failure = std::move(written);
  }
  if (failure) return std::move(failure->second);

  SyncResult result{epoch_timestamp(), path_to_text_lossy(*root), count};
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
