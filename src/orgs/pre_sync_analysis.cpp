#include "orgs/pre_sync_analysis.h"

#include <sys/stat.h>

#include <deque>
#include <map>

#include "orgs/claude_root.h"
#include "orgs/entry_workers.h"
#include "orgs/fingerprints.h"
#include "orgs/folder_resolver.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/files.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {
namespace {

constexpr size_t kQueuedContent = 32u << 20;

// One archive file as the workers found it.
struct ComparedFile {
  std::string path;          // the archive's path text
  std::string archive_hash;  // of the entry's content
  bool local_exists = false;
  std::string local_hash;    // when compared: empty for a file that cannot be read
};

// Hashes the entry's content and looks at the local copy, on a worker.
Status compare_entry(const fs::path& local, bool first_sync, EntryContent& content, ComparedFile& out) {
  Sha256 hash;
  std::string piece;
  for (;;) {
    auto more = content.next(piece);
    if (!more) return more.take_error();
    if (!*more) break;
    hash.update(piece);
  }
  out.archive_hash = hash.hex_digest();
  out.local_exists = path_exists(local);
  if (out.local_exists && !first_sync) out.local_hash = file_sha256_hex(local).value_or("");
  return {};
}

bool is_warning(const std::string& kind) { return kind == "modified" || kind == "collision" || kind == "deleted"; }

}  // namespace

Result<PreSyncAnalysis> pre_sync_analysis(std::string_view server_url, std::string_view org_slug,
                                          std::string_view token) {
  GiveBackMemory give_back;
  auto download = open_org_archive(server_url, org_slug, token);
  if (!download) return download.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();

  const OrgSyncState recorded = get_sync_state(org_slug);
  const bool first_sync = !recorded.local_tag.has_value();

  std::error_code ec;
  fs::path real_root = fs::canonical(*root, ec);  // fails when the folder does not exist yet
  if (ec) real_root = *root;
  FolderResolver paths(real_root);

  std::deque<ComparedFile> compared;  // in archive order
  std::optional<std::pair<size_t, Error>> failure;
  {
    EntryWorkers workers(entry_worker_count(), kQueuedContent);
    TarGzReader reader((*download)->body());
    auto stop = [&](Error error) { failure.emplace(compared.size(), std::move(error)); };
    for (;;) {
      auto next = reader.next();
      if (!next) {
        stop(next.take_error());
        break;
      }
      if (!*next) break;
      const TarEntry& entry = **next;
      // Folders are passed over before their path is looked at.
      if (entry.is_directory()) continue;
      auto path = entry_path_text(entry);
      if (!path) {
        stop(path.take_error());
        break;
      }
      if (!*path) continue;
      auto local = paths.file(**path, false);
      if (!local) {
        stop(local.take_error());
        break;
      }
      if (!*local) continue;
      ComparedFile& file = compared.emplace_back(ComparedFile{std::move(**path), {}, false, {}});
      // Nothing is written: tasks need no order among themselves.
      const bool going = workers.begin(compared.size() - 1, std::to_string(compared.size()),
                                       [local = std::move(**local), first_sync, &file](EntryContent& content) {
                                         return compare_entry(local, first_sync, content, file);
                                       });
      if (!going) break;
      if (auto fed = feed_entry_content(reader, entry, workers); !fed) {
        // The reader's error, not the cut-short task's, is the answer.
        workers.abandon_current();
        failure.emplace(compared.size() - 1, fed.take_error());
        break;
      }
      workers.end();
    }
    auto done = workers.finish();
    if (done && (!failure || done->first < failure->first)) failure = std::move(done);
  }
  if (failure) return std::move(failure->second);

  // The later entry of a path counts.
  std::map<std::string, const ComparedFile*> archive;
  for (const auto& file : compared) archive[file.path] = &file;

  PreSyncAnalysis analysis;
  for (const auto& [path, file] : archive) {
    if (!file->local_exists) {
      analysis.files.push_back({path, "added"});
      continue;
    }
    if (first_sync) {
      analysis.files.push_back({path, "collision"});
      continue;
    }
    if (file->local_hash == file->archive_hash) continue;
    const auto entry = recorded.file_hashes.find(path);
    if (entry == recorded.file_hashes.end()) {
      // The archive newly brings a path where the user already keeps another file.
      analysis.files.push_back({path, "collision"});
      continue;
    }
    const bool changed_locally = !entry->second.empty() && entry->second != file->local_hash;
    analysis.files.push_back({path, changed_locally ? "modified" : "added"});
  }
  for (const auto& [path, hash] : recorded.file_hashes) {
    if (archive.count(path)) continue;
    auto local = paths.file(path, false);
    if (local && *local && path_exists(**local)) analysis.files.push_back({path, "deleted"});
  }
  for (const auto& file : analysis.files) analysis.has_warnings = analysis.has_warnings || is_warning(file.kind);
  return analysis;
}

Json pre_sync_analysis_json(const PreSyncAnalysis& analysis) {
  Json files = Json::array();
  for (const auto& file : analysis.files) files.push_back(Json{{"path", file.path}, {"kind", file.kind}});
  return Json{{"files", std::move(files)}, {"has_warnings", analysis.has_warnings}};
}

}  // namespace tarvo
