#include "orgs/pre_sync_analysis.h"

#include <deque>
#include <vector>

#include "core/give_back_memory.h"
#include "core/command.h"
#include "orgs/archive_walk.h"
#include "orgs/claude_root.h"
#include "orgs/file_hashes.h"
#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/files.h"

namespace tarvo {
namespace {

// What the sync would do to one archive file, as its worker found out.
enum class Kind : uint8_t { unchanged, added, modified, collision };

struct ComparedFile {
  FileHashes::Entry* path;        // the archive's path text, one entry for the entries of a path
  bool may_exist = false;         // its folder is there
  Kind kind = Kind::unchanged;    // written by the worker
  bool superseded = false;        // a later entry has the same path
};

// What every file's comparison shares.
struct Comparison {
  const fs::path& root;
  const MadeLinks& links;
  bool first_sync;
  const OrgSyncState& recorded;
};

// Hashes the entry's content and compares it with the local copy and the
// recorded fingerprint, on a worker. The content's label is where the
// archive path leads.
Status compare_entry(const Comparison& with, Pipeline::Content& content, ComparedFile& out) {
  Sha256 hash;
  const Status read = content.each_piece([&hash](std::string_view piece) {
    hash.update(piece);
    return Status{};
  });
  if (!read) return read;
  if (!out.may_exist) {
    out.kind = Kind::added;
    return {};
  }
  // Where the sync would write it: a link an archive made is not followed out.
  const std::string_view path = out.path->path();
  auto target = final_write_target(with.root, with.links, path, std::string(content.label()));
  if (!target) return target.take_error();
  const fs::path local(std::move(*target));
  if (!path_exists(local)) {
    out.kind = Kind::added;
    return {};
  }
  if (with.first_sync) {
    out.kind = Kind::collision;
    return {};
  }
  // An unreadable local file matches nothing.
  const std::string local_hash = file_sha256_hex(local).value_or("");
  if (local_hash == hash.hex_digest()) return {};
  const FileHashes::Entry* entry = with.recorded.file_hashes.find(path);
  if (!entry) {
    // The archive newly brings a path where the user already keeps another file.
    out.kind = Kind::collision;
    return {};
  }
  const bool changed_locally = !entry->hash_is("") && !entry->hash_is(local_hash);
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

bool is_warning(std::string_view kind) { return kind == "modified" || kind == "collision" || kind == "deleted"; }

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
  FileHashes archive;                 // the paths of the archive, once each
  const Comparison comparison{real_root, **links, first_sync, recorded};
  Status walked = walk_archive_files(
      (*download)->body(), paths, ArchiveWalk::read_only, [&](const ArchiveFile& found, size_t sequence) {
        ComparedFile& file =
            compared.emplace_back(ComparedFile{.path = archive.add(found.path).first, .may_exist = found.folder_exists});
        // Nothing is written: tasks need no order among themselves.
        return ArchiveTask{sequence, [&comparison, &file](Pipeline::Content& content) {
                             return compare_entry(comparison, content, file);
                           }};
      });
  if (!walked) return walked.take_error();

  // The later entry of a path counts: walking back, the first one met.
  for (auto file = compared.rbegin(); file != compared.rend(); ++file) {
    uint8_t& seen = file->path->mark;
    file->superseded = seen != 0;
    seen = 1;
  }
  PreSyncAnalysis analysis;
  std::vector<std::string_view> deleted;  // views into `recorded`
  for (const auto& entry : recorded.file_hashes) {
    if (archive.contains(entry.path())) continue;
    auto local = paths.file(entry.path(), false);
    if (local && *local && path_exists(**local)) deleted.push_back(entry.path());
  }
  size_t listed = deleted.size();
  for (const ComparedFile& file : compared) listed += !file.superseded && file.kind != Kind::unchanged;
  analysis.files.reserve(listed);
  for (const ComparedFile& file : compared) {
    if (!file.superseded && file.kind != Kind::unchanged) {
      analysis.files.push_back({file.path->path(), kind_text(file.kind)});
    }
  }
  compared = {};
  // The listed paths stay where the archive's table put them.
  analysis.paths = archive.take_text();
  for (std::string_view path : deleted) analysis.files.push_back({analysis.paths.store(path), "deleted"});
  for (const auto& file : analysis.files) analysis.has_warnings = analysis.has_warnings || is_warning(file.kind);
  return analysis;
}

Json pre_sync_analysis_json(const PreSyncAnalysis& analysis) {
  // Written item by item into the answer's text, sized from the paths
  // first: no JSON value of every file, and no second copy of the text.
  size_t size = 64;
  for (const auto& file : analysis.files) size += file.path.size() + file.kind.size() + 24;
  std::string text;
  text.reserve(size);
  text += "{\"files\":[";
  bool first = true;
  for (const auto& file : analysis.files) {
    text += first ? "{\"path\":" : ",{\"path\":";
    first = false;
    append_json_string(text, file.path);
    text += ",\"kind\":";
    append_json_string(text, file.kind);
    text += '}';
  }
  text += analysis.has_warnings ? "],\"has_warnings\":true}" : "],\"has_warnings\":false}";
  return written_answer(std::move(text));
}

}  // namespace tarvo
