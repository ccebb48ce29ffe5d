#include "orgs/archive_unpack.h"

#include <sys/stat.h>

#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/tar_unpack.h"

namespace tarvo {
namespace {

std::string parent_text(const std::string& relative) {
  const size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool is_link(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(const fs::path& folder,
                                 std::function<std::optional<std::string>(const std::string&)> hard_link_path,
                                 fs::path shown_folder)
    : hard_link_path_(std::move(hard_link_path)) {
  std::error_code ec;
  folder_ = fs::canonical(folder, ec);
  if (ec) folder_error_ = io_error_text(ec);
  shown_folder_ = shown_folder.empty() ? folder_ : std::move(shown_folder);
}

std::optional<fs::path> ArchiveUnpacker::resolve(std::string_view relative, bool follow_final) const {
  return resolve_beneath(folder_, relative, follow_final,
                         [this](const fs::path& link) { return made_links_.count(link) == 0; });
}

fs::path ArchiveUnpacker::shown(const fs::path& destination) const {
  if (shown_folder_ == folder_ || !path_is_beneath(destination, folder_)) return destination;
  const fs::path inside = destination.lexically_relative(folder_);
  return inside == "." ? shown_folder_ : shown_folder_ / inside;
}

// A symbolic link's target is read from the link's own folder; an absolute or
// drive-prefixed target is always outside.
bool ArchiveUnpacker::link_target_stays_inside(const TarEntry& entry, const std::string& relative) const {
  const std::string& target = entry.link_target;
  if (target.find('\0') != std::string::npos) return false;
  if (!target.empty() && (target[0] == '/' || target[0] == '\\' || has_drive_prefix(target))) return false;
  const std::string from = parent_text(relative);
  return resolve(from.empty() ? target : from + "/" + target, true).has_value();
}

Result<bool> ArchiveUnpacker::unpack(TarGzReader& reader, const TarEntry& entry, const std::string& relative) {
  if (folder_error_) return fail(*folder_error_);
  if (entry.is_directory()) {
    const auto target = resolve(relative, true);
    if (!target) return false;
    if (auto made = create_dir_all(*target); !made) return made.take_error();
    return false;
  }

  fs::path hard_link_source;
  if (entry.is_symlink() && !link_target_stays_inside(entry, relative)) return false;
  if (entry.is_hard_link()) {
    const auto inside = hard_link_path_(entry.link_target);
    if (!inside) return false;
    const auto source = resolve(*inside, true);
    if (!source) return false;
    hard_link_source = *source;
  }

  // The last component is replaced, not followed: only the folders on the way
  // are resolved through links. A file goes through a link of the user's.
  auto destination = resolve(relative, false);
  if (!destination) return false;
  if (!entry.is_symlink() && !entry.is_hard_link() && is_link(*destination) && !made_links_.count(*destination)) {
    destination = resolve(relative, true);
    if (!destination) return false;
  }
  if (auto made = create_dir_all(destination->parent_path()); !made) return made.take_error();
  if (auto unpacked = tar_entry_unpack(reader, entry, *destination, hard_link_source, shown(*destination));
      !unpacked) {
    return unpacked.take_error();
  }
  if (entry.is_symlink()) made_links_.insert(*destination);
  return true;
}

}  // namespace tarvo
