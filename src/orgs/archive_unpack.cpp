#include "orgs/archive_unpack.h"

#include <sys/stat.h>

#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/tar_unpack.h"

namespace tarvo {
namespace {

std::string parent_text(const std::string& relative) {
  const size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

bool ArchiveUnpacker::is_users_link(const fs::path& path) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !links_.contains(st.st_dev, st.st_ino);
}

ArchiveUnpacker::ArchiveUnpacker(const fs::path& folder, MadeLinks& links,
                                 std::function<std::optional<std::string>(const std::string&)> hard_link_path,
                                 fs::path shown_folder)
    : hard_link_path_(std::move(hard_link_path)), links_(links) {
  std::error_code ec;
  folder_ = fs::canonical(folder, ec);
  if (ec) folder_error_ = io_error_text(ec);
  shown_folder_ = shown_folder.empty() ? folder_ : std::move(shown_folder);
}

Result<std::optional<fs::path>> ArchiveUnpacker::resolve(std::string_view relative, bool follow_final) const {
  auto resolved = resolve_beneath(folder_, relative, follow_final,
                                  [this](dev_t device, ino_t inode) { return links_.contains(device, inode); });
  if (!resolved) return fail(archive_path_too_long_text(relative));
  return resolved;
}

fs::path ArchiveUnpacker::shown(const fs::path& destination) const {
  if (shown_folder_ == folder_ || !path_is_beneath(destination, folder_)) return destination;
  const fs::path inside = destination.lexically_relative(folder_);
  return inside == "." ? shown_folder_ : shown_folder_ / inside;
}

// A symbolic link's target is read from the link's own folder; an absolute or
// drive-prefixed target is always outside.
Result<bool> ArchiveUnpacker::link_target_stays_inside(const TarEntry& entry, const std::string& relative) const {
  const std::string& target = entry.link_target;
  if (target.find('\0') != std::string::npos || target.size() >= kMaxPathBytes) return false;
  if (!target.empty() && (target[0] == '/' || target[0] == '\\' || has_drive_prefix(target))) return false;
  const std::string from = parent_text(relative);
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
    if (auto made = create_dir_all(**target); !made) return made.take_error();
    return false;
  }

  fs::path hard_link_source;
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
    struct stat st {};
    if (!*source || ::lstat((*source)->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    hard_link_source = **source;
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
  const fs::path parent = destination.parent_path();
  if (auto made = create_dir_all(parent); !made) return made.take_error();
  if (tidied_.size() < 4096 && tidied_.insert(parent).second) remove_temporary_leftovers(parent);
  const RecordLink record = [this](dev_t device, ino_t inode) { return links_.add(device, inode); };
  if (auto unpacked = tar_entry_unpack(reader, entry, destination, hard_link_source, shown(destination), record);
      !unpacked) {
    return unpacked.take_error();
  }
  return true;
}

}  // namespace tarvo
