#include "orgs/pre_sync_analysis.h"

#include <deque>
#include <unordered_map>
#include <vector>

#include "core/give_back_memory.h"
#include "orgs/archive_walk.h"
#include "orgs/claude_root.h"
#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/files.h"

namespace tarvo {
namespace {

// What the sync would do to one archive file, as its worker found out.
enum class Kind : uint8_t { unchanged, added, modified, collision };

struct ComparedFile {
  std::string path;  // the archive's path text
  Kind kind = Kind::unchanged;  // written by the worker
  bool superseded = false;      // a later entry has the same path
};

// Hashes the entry's content and compares it with the local copy and the
// recorded fingerprint, on a worker.
Status compare_entry(const fs::path& root, const MadeLinks& links, std::string found, bool may_exist,
                     bool first_sync, const OrgSyncState& recorded, Pipeline::Content& content, ComparedFile& out) {
  Sha256 hash;
  std::string_view piece;
  for (;;) {
    auto more = content.next(piece);
    if (!more) return more.take_error();
    if (!*more) break;
    hash.update(piece);
  }
  if (!may_exist) {
    out.kind = Kind::added;
    return {};
  }
  // Where the sync would write it: a link an archive made is not followed out.
  auto target = final_write_target(root, links, out.path, std::move(found));
  if (!target) return target.take_error();
  const fs::path local(std::move(*target));
  if (!path_exists(local)) {
    out.kind = Kind::added;
    return {};
  }
  if (first_sync) {
    out.kind = Kind::collision;
    return {};
  }
  // An unreadable local file matches nothing.
  const std::string local_hash = file_sha256_hex(local).value_or("");
  if (local_hash == hash.hex_digest()) return {};
  const auto entry = recorded.file_hashes.find(out.path);
  if (entry == recorded.file_hashes.end()) {
    // The archive newly brings a path where the user already keeps another file.
    out.kind = Kind::collision;
    return {};
  }
  const bool changed_locally = !entry->second.empty() && entry->second != local_hash;
  out.kind = changed_locally ? Kind::modified : Kind::added;
  return {};
}

const char* kind_text(Kind kind) {
  switch (kind) {
    case Kind::added:
      return "added";
    case Kind::modified:
      return "modified";
    case Kind::collision:
      return "collision";
    default:
      return "";
  }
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
  auto links = load_made_links();
  if (!links) return links.take_error();
  FolderResolver paths(real_root, **links);

  std::deque<ComparedFile> compared;  // in archive order; an element never moves
  // The latest entry of each path; keys view the paths held in `compared`.
  std::unordered_map<std::string_view, size_t> latest;
  Status walked =
      walk_archive_files((*download)->body(), paths, ArchiveWalk::read_only, [&](ArchiveFile& found, size_t sequence) {
        ComparedFile& file = compared.emplace_back(ComparedFile{std::move(found.path)});
        // The later entry of a path counts.
        if (auto [seen, fresh] = latest.try_emplace(file.path, sequence); !fresh) {
          compared[seen->second].superseded = true;
          seen->second = sequence;
        }
        // Nothing is written: tasks need no order among themselves.
        return ArchiveTask{sequence, [local = std::move(found.target), folder_exists = found.folder_exists,
                                      first_sync, &recorded, &file, &real_root,
                                      &links = **links](Pipeline::Content& content) mutable {
                             return compare_entry(real_root, links, std::move(local), folder_exists, first_sync,
                                                  recorded, content, file);
                           }};
      });
  if (!walked) return walked.take_error();

  PreSyncAnalysis analysis;
  // Looked up before the paths are taken out of `compared`, which the keys view.
  std::vector<PreSyncFile> deleted;
  for (const auto& [path, hash] : recorded.file_hashes) {
    if (latest.contains(path)) continue;
    auto local = paths.file(path, false);
    if (local && *local && path_exists(**local)) deleted.push_back({path, "deleted"});
  }
  latest = {};
  analysis.files.reserve(compared.size() + deleted.size());
  for (ComparedFile& file : compared) {
    if (!file.superseded && file.kind != Kind::unchanged) {
      analysis.files.push_back({std::move(file.path), kind_text(file.kind)});
    }
  }
  compared = {};
  for (auto& file : deleted) analysis.files.push_back(std::move(file));
  for (const auto& file : analysis.files) analysis.has_warnings = analysis.has_warnings || is_warning(file.kind);
  return analysis;
}

const JsonFields<PreSyncFile>& json_fields_for(const PreSyncFile*) {
  static const JsonFields<PreSyncFile> fields("PreSyncFile", {
      json_field("path", &PreSyncFile::path),
      json_field("kind", &PreSyncFile::kind),
  });
  return fields;
}

const JsonFields<PreSyncAnalysis>& json_fields_for(const PreSyncAnalysis*) {
  static const JsonFields<PreSyncAnalysis> fields("PreSyncAnalysis", {
      json_field("files", &PreSyncAnalysis::files),
      json_field("has_warnings", &PreSyncAnalysis::has_warnings),
  });
  return fields;
}

}  // namespace tarvo
