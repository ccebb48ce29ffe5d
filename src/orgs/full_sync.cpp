#include "orgs/full_sync.h"

#include <cerrno>
#include <functional>
#include <optional>

#include "core/give_back_memory.h"
#include "orgs/archive_walk.h"
#include "orgs/claude_root.h"
#include "orgs/file_hashes.h"
#include "orgs/fingerprints.h"
#include "orgs/kept_copies.h"
#include "orgs/org_archive.h"
#include "orgs/sync_state.h"
#include "platform/dir_handle.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/leftover_sweeper.h"
#include "platform/new_file.h"
#include "platform/path_beneath.h"
#include "platform/same_content.h"

namespace tarvo {
namespace {

// Where one entry is written: its archive path below the Claude Code folder,
// and the place a write lands, found only once something is to be written.
class EntryTarget {
 public:
  EntryTarget(int root_fd, const fs::path& root, const MadeLinks& links, LeftoverSweeper& sweeper,
              std::string_view relative, const std::string& shown)
      : root_fd_(root_fd), root_(root), links_(links), sweeper_(sweeper), relative_(relative), shown_(shown) {}

  const std::string& shown() const { return shown_; }

  // What the file holds now, for the comparison; nothing when no file is
  // there. The kernel's walk answers most paths in one call.
  Result<std::unique_ptr<SameContentCheck>> current_content(uint64_t size) {
    const int fd = open_file_beneath_fast(root_fd_, std::string(relative_));
    if (fd >= 0) return SameContentCheck::adopt(fd, size);
    if (errno == ENOENT) return std::unique_ptr<SameContentCheck>();
    auto place = this->place();
    if (!place) return place.take_error();
    return SameContentCheck::open_at((*place)->folder, (*place)->name, size);
  }

  // Where a write lands: a link an archive made is not followed out. Its
  // folder's leftovers are cleared first, so that the clearing cannot take
  // this write's temporary file for one.
  Result<const PlaceBeneath*> place() {
    if (!place_) {
      auto found = write_place(root_fd_, root_, links_, relative_, shown_);
      if (!found) return found.take_error();
      sweeper_.wait_until_swept(found->folder);
      place_.emplace(std::move(*found));
    }
    return &*place_;
  }

  // The folder a file new to it goes in.
  Result<PlaceBeneath> folder() { return write_folder_place(root_fd_, root_, links_, relative_, shown_); }

  std::string_view name() const {
    const size_t slash = relative_.rfind('/');
    return slash == std::string_view::npos ? relative_ : relative_.substr(slash + 1);
  }

 private:
  int root_fd_;
  const fs::path& root_;
  const MadeLinks& links_;
  LeftoverSweeper& sweeper_;
  std::string_view relative_;
  const std::string& shown_;
  std::optional<PlaceBeneath> place_;
};

// Runs just before a file's content is replaced (or, on a first sync, found
// equal), with the place the write lands.
using BeforeReplacing = std::function<Status(const PlaceBeneath&)>;

// Writes one file from its pieces, hashing them on the way; the old content
// stays until the new one is complete. A file that already holds exactly these
// bytes is left alone (no write: its inode and time stay), and
// `before_replacing` runs only when the file is about to change, or when
// `keep_even_if_same` (a first sync keeps a copy of every file in its way).
// Errors of the file itself name it by its shown path. `next` gives the
// content piece by piece, as Pipeline::Content::next does.
template <class NextPiece>
Status write_entry(EntryTarget& target, uint64_t size, NextPiece&& next, const BeforeReplacing& before_replacing,
                   bool keep_even_if_same, FileHashes::Entry& hash_out) {
  const std::string& shown = target.shown();
  auto current = target.current_content(size);
  if (!current) return current.take_error();
  std::unique_ptr<SameContentCheck> same = std::move(*current);
  std::unique_ptr<FileReplacement> file;
  const auto named = [&shown](Status status) { return status ? status : Status(fail(shown + ": " + status.error())); };
  // From here on the pieces are written; the bytes that matched come first.
  const auto start_writing = [&](uint64_t matched) -> Status {
    auto place = target.place();
    if (!place) return place.take_error();
    if (auto kept = before_replacing(**place); !kept) return kept;
    auto opened = FileReplacement::open_at((*place)->folder, (*place)->name, WriteDurability::bulk);
    if (!opened) return fail(shown + ": " + opened.error());
    file = std::move(*opened);
    if (!same || matched == 0) return {};
    return named(same->copy_matched_prefix(matched, [&](std::string_view piece) { return file->write(piece); }));
  };
  if (!same) {
    if (auto started = start_writing(0); !started) return started;
  }
  Sha256 hash;
  std::string_view piece;
  for (;;) {
    auto more = next(piece);
    if (!more) return more.take_error();
    if (!*more) break;
    hash.update(piece);
    if (!file) {
      const uint64_t matched = same->matched();
      if (same->next_matches(piece)) continue;
      if (auto started = start_writing(matched); !started) return started;
    }
    if (auto written = file->write(piece); !written) return named(written);
  }
  if (!file) {
    if (!same->whole_file_matched()) {
      if (auto started = start_writing(same->matched()); !started) return started;
    } else if (keep_even_if_same) {
      auto place = target.place();
      if (!place) return place.take_error();
      if (auto kept = before_replacing(**place); !kept) return kept;
    }
  }
  if (file) {
    if (auto committed = file->commit(); !committed) return named(committed);
  }
  unsigned char digest[32];
  hash.digest(digest);
  hash_out.set_digest(digest);
  return {};
}

// The first entry of a path in a folder this sync made: nothing can be in its
// way, so the file is written unnamed and named once whole, with no look at
// what is there. Should the name be taken meanwhile, or the file system have
// no unnamed files, the content goes the usual way.
Status write_new_entry(EntryTarget& target, uint64_t size, Pipeline::Content& content,
                       const BeforeReplacing& before_replacing, bool keep_even_if_same, FileHashes::Entry& hash_out) {
  const auto from_content = [&content](std::string_view& piece) { return content.next(piece); };
  auto folder = target.folder();
  if (!folder) return folder.take_error();
  auto made = NewFile::open_at(folder->folder, std::string(target.name()));
  if (!made) return fail(target.shown() + ": " + made.error());
  if (!*made) return write_entry(target, size, from_content, before_replacing, keep_even_if_same, hash_out);
  NewFile& file = **made;
  Sha256 hash;
  const Status written = content.each_piece([&](std::string_view piece) -> Status {
    hash.update(piece);
    if (auto put = file.write(piece); !put) return fail(target.shown() + ": " + put.error());
    return {};
  });
  if (!written) return written;
  auto named = file.commit();
  if (!named) return fail(target.shown() + ": " + named.error());
  if (!*named) {
    const auto from_file = [&file](std::string_view& piece) { return file.read_back(piece); };
    return write_entry(target, size, from_file, before_replacing, keep_even_if_same, hash_out);
  }
  unsigned char digest[32];
  hash.digest(digest);
  hash_out.set_digest(digest);
  return {};
}

// What every file's task of one sync shares.
struct FileWrites {
  int root_fd;
  const fs::path& real_root;
  const MadeLinks& links;
  LeftoverSweeper& sweeper;
  KeptCopies& kept;
  bool first_sync;
};

// Bits of an entry's mark. The reader sets this one before the path's first
// task begins, when that task writes in a folder this sync made; the task
// clears it, so that a later entry of the path goes the usual way.
constexpr uint8_t kFirstInNewFolder = 1;
// The copy of what the file held is decided: a later entry of the path
// would only find this sync's own write.
constexpr uint8_t kCopyDecided = 2;

// Writes one file entry of the archive, on its worker.
Status write_archive_file(const FileWrites& writes, FileHashes::Entry& entry, Pipeline::Content& content) {
  const bool in_new_folder = (entry.mark & kFirstInNewFolder) != 0;
  entry.mark &= static_cast<uint8_t>(~kFirstInNewFolder);
  const std::string shown(content.label());
  EntryTarget target(writes.root_fd, writes.real_root, writes.links, writes.sweeper, entry.path(), shown);
  // The first entry of a path to replace its file decides about a copy.
  const auto keep = [&](const PlaceBeneath& place) -> Status {
    if (entry.mark & kCopyDecided) return {};
    entry.mark |= kCopyDecided;
    return writes.kept.keep_before_replacing(entry.path(), place_path(place));
  };
  if (in_new_folder) {
    Status written = write_new_entry(target, content.size(), content, keep, writes.first_sync, entry);
    if (written) entry.mark |= kCopyDecided;
    return written;
  }
  const auto from_content = [&content](std::string_view& piece) { return content.next(piece); };
  return write_entry(target, content.size(), from_content, keep, writes.first_sync, entry);
}

}  // namespace

const JsonFields<SyncResult>& json_fields_for(const SyncResult*) {
  static const JsonFields<SyncResult> fields("SyncResult", {
      json_field("installed_at", &SyncResult::installed_at),
      json_field("root", &SyncResult::root),
      json_field("written", &SyncResult::written),
      json_nullable_field("backup_dir", &SyncResult::backup_dir),
  });
  return fields;
}

Result<SyncResult> sync_org_full(std::string_view server_url, std::string_view org_slug, std::string_view token,
                                 std::string_view new_tag) {
  GiveBackMemory give_back(GiveBackMemory::When::once_answered);
  auto download = open_org_archive(server_url, org_slug, token);
  if (!download) return download.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  if (auto created = create_dir_all(*root); !created) return fail(path_to_text_lossy(*root) + ": " + created.error());
  std::error_code ec;
  const fs::path real_root = fs::canonical(*root, ec);
  if (ec) return fail(path_to_text_lossy(*root) + ": " + io_error_text(ec));

  // What the user changed since the last sync is copied aside before it is replaced.
  auto backups = backups_dir();
  if (!backups) return backups.take_error();
  const bool first_sync = !get_sync_state(org_slug, RecordFiles::passed_over).local_tag.has_value();
  KeptCopies kept(std::string(org_slug), first_sync, *backups);

  auto links = load_made_links();
  if (!links) return links.take_error();
  // Leftovers of killed writes are cleared beside the walk, not in its way.
  LeftoverSweeper sweeper;
  FolderResolver paths(real_root, **links, &sweeper);
  // Every write is made from here, through descriptors, never by path text.
  const DirHandle root_dir = DirHandle::open(real_root.native());
  if (!root_dir.valid()) return fail(path_to_text_lossy(real_root) + ": " + last_io_error_text());
  // Archive path -> fingerprint, filled in by the writers; the later entry of
  // a path is written last, so its fingerprint is the one kept.
  FileHashes hashes;
  const FileWrites writes{root_dir.native(), real_root, **links, sweeper, kept, first_sync};
  uint64_t count = 0;  // files written
  Status walked =
      walk_archive_files((*download)->body(), paths, ArchiveWalk::writing, [&](const ArchiveFile& file, size_t) {
        ++count;
        const auto [entry, first_of_path] = hashes.add(file.path);
        if (first_of_path && file.folder_made) entry->mark = kFirstInNewFolder;
        // Entries for one file go to one writer, in archive order.
        const uint64_t key = std::hash<std::string>{}(file.target);
        return ArchiveTask{key, [&writes, entry](Pipeline::Content& content) {
                             return write_archive_file(writes, *entry, content);
                           }};
      });
  if (!walked) return walked.take_error();
  sweeper.finish();

  hashes.sort();
  kept.drop_unchanged(hashes);
  SyncResult result{epoch_timestamp(), path_to_text_lossy(*root), count, kept.folder()};
  OrgSyncState record;
  record.local_tag = std::string(new_tag);
  record.last_sync_at = result.installed_at;
  record.file_hashes = std::move(hashes);
  const Status saved = replace_org_sync_state(org_slug, record);
  if (!saved) {
    return fail("Wrote " + std::to_string(count) + " files, but sync-state.json could not be saved: " +
                saved.error());
  }
  return result;
}

}  // namespace tarvo
