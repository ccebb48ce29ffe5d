/*
 * Writes one archive entry at a time below a fixed folder, in two steps: path look-ups decide
 * whether and where the entry may land, then the place is opened by descriptor and written. The
 * constructor resolves and opens the folder; a failure there is kept and answered by each later
 * unpack. Both steps consult the same record of links made by archives, and unpack adds each new
 * link to it, so one entry's link affects how later entries are resolved.
 */
#include "orgs/archive_unpack.h"

#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/tar_unpack.h"

namespace tarvo {
namespace {

// "a/b/c" gives "a/b"; a name without a slash gives an empty text, which stands for the folder
// itself.
std::string parent_text(const std::string& relative) {
  const size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

bool ArchiveUnpacker::is_users_link(const fs::path& path) const {
  return links_.link_at(path) == MadeLinks::Link::users;
}

ArchiveUnpacker::ArchiveUnpacker(const fs::path& folder, MadeLinks& links,
                                 std::function<std::optional<std::string>(const std::string&)> hard_link_path,
                                 fs::path shown_folder)
    : hard_link_path_(std::move(hard_link_path)), links_(links) {
  std::error_code ec;
  folder_ = fs::canonical(folder, ec);
  if (ec) folder_error_ = path_to_text_lossy(folder) + ": " + io_error_text(ec);
  if (!folder_error_) {
    folder_handle_ = DirHandle::open(folder_.native());
    if (!folder_handle_.valid()) folder_error_ = path_to_text_lossy(folder_) + ": " + last_io_error_text();
  }
  // The default is the resolved folder, so shown() finds the two equal and leaves paths unchanged.
  shown_folder_ = shown_folder.empty() ? folder_ : std::move(shown_folder);
}

// Three outcomes: an error when the path is too long, an empty optional when it leads out, else
// the path it leads to. Callers skip the entry on the second and stop on the first.
Result<std::optional<fs::path>> ArchiveUnpacker::resolve(std::string_view relative, bool follow_final) const {
  auto resolved = resolve_beneath(folder_, relative, follow_final,
                                  [this](dev_t device, ino_t inode) { return links_.contains(device, inode); });
  if (!resolved) return fail(archive_path_too_long_text(relative));
  return resolved;
}

Result<std::optional<PlaceBeneath>> ArchiveUnpacker::place(std::string_view relative, const BeneathOptions& options,
                                                           const fs::path& shown) const {
  auto opened = open_beneath(folder_handle_.native(), folder_, relative, options,
                             [this](dev_t device, ino_t inode) { return links_.contains(device, inode); });
  if (!opened) return fail(path_to_text_lossy(shown) + ": " + opened.error());
  return opened;
}

fs::path ArchiveUnpacker::shown(const fs::path& destination) const {
  // A destination outside the folder, reached through a link of the user's, has no counterpart
  // below the shown folder and is named as it is.
  if (shown_folder_ == folder_ || !path_is_beneath(destination, folder_)) return destination;
  const fs::path inside = destination.lexically_relative(folder_);
  // With folder /t/new and shown folder /t/org, /t/new/a/b.md is named /t/org/a/b.md. The folder
  // itself comes out as "." and would otherwise be named /t/org/. in messages.
  return inside == "." ? shown_folder_ : shown_folder_ / inside;
}

// A symbolic link's target is read from the link's own folder; an absolute or
// drive-prefixed target is always outside.
Result<bool> ArchiveUnpacker::link_target_stays_inside(const TarEntry& entry, const std::string& relative) const {
  const std::string& target = entry.link_target;
  // System calls end a path at its first NUL byte, so a target holding one would not be the path
  // that was checked.
  if (target.find('\0') != std::string::npos || target.size() >= kMaxPathBytes) return false;
  if (!target.empty() && (target[0] == '/' || target[0] == '\\' || has_drive_prefix(target))) return false;
  const std::string from = parent_text(relative);
  // For a link at "skills/a/l" with the target "../b" the path looked up is "skills/a/../b". The
  // last component is followed too, since the target may itself be a link.
  auto resolved = resolve(from.empty() ? target : from + "/" + target, true);
  if (!resolved) return resolved.take_error();
  return resolved->has_value();
}

Result<bool> ArchiveUnpacker::unpack(TarGzReader& reader, const TarEntry& entry, const std::string& relative) {
  if (folder_error_) return fail(*folder_error_);
  if (entry.is_directory()) {
    auto target = resolve(relative, true);
    if (!target) return target.take_error();
    if (!*target) return false;
    BeneathOptions folder;
    folder.create_folders = true;
    folder.whole_folder = true;
    auto made = place(relative, folder, shown(**target));
    if (!made) return made.take_error();
    // A folder that was made and one that leads out answer alike, as neither counts as an unpacked
    // file.
    return false;
  }

  std::optional<PlaceBeneath> hard_link_source;
  if (entry.is_symlink()) {
    auto inside = link_target_stays_inside(entry, relative);
    if (!inside) return inside.take_error();
    if (!*inside) return false;
  }
  if (entry.is_hard_link()) {
    const auto inside = hard_link_path_(entry.link_target);
    if (!inside) return false;
    auto source = resolve(*inside, true);
    if (!source) return source.take_error();
    // Only a file gets a second name: a second name for a link would be a
    // link no record knows.
    if (!*source || !path_is_plain_file(**source)) return false;
    auto source_place = place(*inside, BeneathOptions{}, **source);
    if (!source_place) return source_place.take_error();
    if (!*source_place) return false;
    // Asked again of the opened place, because the name may have come to mean something else since
    // the check by path.
    if (!place_is_plain_file(**source_place)) return false;
    hard_link_source = std::move(*source_place);
  }

  // The last component is replaced, not followed: only the folders on the way
  // are resolved through links. A file goes through a link of the user's; a
  // link an archive made is replaced.
  auto resolved = resolve(relative, false);
  if (!resolved) return resolved.take_error();
  if (!*resolved) return false;
  fs::path destination = std::move(**resolved);
  if (!entry.is_symlink() && !entry.is_hard_link() && is_users_link(destination)) {
    auto followed = resolve(relative, true);
    if (!followed) return followed.take_error();
    if (!*followed) return false;
    destination = std::move(**followed);
  }
  // The write itself goes by descriptor along the same road, so a name on the
  // way swapped for a link since the look-up above cannot carry it out.
  BeneathOptions options;
  options.create_folders = true;
  // A link entry replaces whatever has its name, so nothing is followed there. A file may be
  // written through a link, but only through one of the user's.
  options.follow_final = entry.is_symlink() || entry.is_hard_link() ? FollowFinal::none : FollowFinal::users_only;
  auto at = place(relative, options, shown(destination));
  if (!at) return at.take_error();
  if (!*at) return false;
  const fs::path parent = destination.parent_path();
  // The insert succeeds only on the first visit, so a folder is cleared once per unpacker. At 4096
  // remembered folders the set stops growing, and folders first met after that are not cleared.
  if (tidied_.size() < 4096 && tidied_.insert(parent).second) remove_temporary_leftovers_at((*at)->folder);
  // The device and inode recorded here are what resolve() and place() later ask about to recognise
  // a link made by an archive.
  const RecordLink record = [this](dev_t device, ino_t inode, const fs::path& path, const std::string& target) {
    return links_.add(device, inode, path, target);
  };
  if (auto unpacked = tar_entry_unpack_at(reader, entry, **at, hard_link_source ? &*hard_link_source : nullptr,
                                          shown(destination), record);
      !unpacked) {
    return unpacked.take_error();
  }
  return true;
}

}  // namespace tarvo
