#include "orgs/pre_sync_analysis.h"

#include <map>

#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/tar_gz_reader.h"
#include "shell/paths.h"

namespace tarvo {
namespace {

// Path text -> SHA-256 of the content of the last archive entry with that path.
// Only the fingerprint is kept, so the contents are not all held at once.
// Entries the full sync skips because links under `real_root` carry them out
// of the folder are skipped here too (no `real_root`: the folder has no links).
Result<std::map<std::string, std::string>> archive_file_hashes(const std::string& body, const fs::path* real_root) {
  std::map<std::string, std::string> hashes;
  TarGzReader reader(body);
  for (;;) {
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) return hashes;
    const TarEntry& entry = **next;
    // Folders are passed over before their path is looked at.
    if (entry.is_directory()) continue;
    auto path = entry_path_text(entry);
    if (!path) return path.take_error();
    if (!*path) continue;
    if (real_root && !resolve_beneath(*real_root, **path)) continue;
    auto content = reader.read_all();
    if (!content) return content.take_error();
    hashes[std::move(**path)] = sha256_hex(*content);
  }
}

bool is_warning(const std::string& kind) { return kind == "modified" || kind == "collision" || kind == "deleted"; }

}  // namespace

Result<PreSyncAnalysis> pre_sync_analysis(std::string_view server_url, std::string_view org_slug,
                                          std::string_view token) {
  auto body = fetch_org_archive(server_url, org_slug, token, false);
  if (!body) return body.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();

  const OrgSyncState recorded = get_sync_state(org_slug);
  const bool first_sync = !recorded.local_tag.has_value();

  std::error_code ec;
  const fs::path real_root = fs::canonical(*root, ec);  // fails when the folder does not exist yet
  auto archive = archive_file_hashes(*body, ec ? nullptr : &real_root);
  if (!archive) return archive.take_error();

  PreSyncAnalysis analysis;
  for (const auto& [path, archive_hash] : *archive) {
    const fs::path local = *root / path;
    if (!path_exists(local)) {
      analysis.files.push_back({path, "added"});
      continue;
    }
    if (first_sync) {
      analysis.files.push_back({path, "collision"});
      continue;
    }
    // A file that cannot be read (a folder, say) has the empty hash.
    const std::string local_hash = file_sha256_hex(local).value_or("");
    if (local_hash == archive_hash) continue;
    const auto entry = recorded.file_hashes.find(path);
    const bool changed_locally =
        entry != recorded.file_hashes.end() && !entry->second.empty() && entry->second != local_hash;
    analysis.files.push_back({path, changed_locally ? "modified" : "added"});
  }
  for (const auto& [path, hash] : recorded.file_hashes) {
    if (archive->count(path)) continue;
    if (path_exists(*root / path)) analysis.files.push_back({path, "deleted"});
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
