#include "orgs/archive_unpack.h"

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

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(const fs::path& folder,
                                 std::function<std::optional<std::string>(const std::string&)> hard_link_path)
    : hard_link_path_(std::move(hard_link_path)) {
  std::error_code ec;
  folder_ = fs::canonical(folder, ec);
  if (ec) folder_error_ = io_error_text(ec);
}

// A symbolic link's target is read from the link's own folder; an absolute or
// drive-prefixed target is always outside.
bool ArchiveUnpacker::link_target_stays_inside(const TarEntry& entry, const std::string& relative) const {
  const std::string& target = entry.link_target;
  if (!target.empty() && (target[0] == '/' || target[0] == '\\' || has_drive_prefix(target))) return false;
  const std::string from = parent_text(relative);
  return resolve_beneath(folder_, from.empty() ? target : from + "/" + target).has_value();
}

Result<bool> ArchiveUnpacker::unpack(TarGzReader& reader, const TarEntry& entry, const std::string& relative) {
  if (folder_error_) return fail(*folder_error_);
  if (entry.is_directory()) {
    const auto target = resolve_beneath(folder_, relative);
    if (!target) return false;
    if (auto made = create_dir_all(*target); !made) return made.take_error();
    return false;
  }

  fs::path hard_link_source;
  if (entry.is_symlink() && !link_target_stays_inside(entry, relative)) return false;
  if (entry.is_hard_link()) {
    const auto inside = hard_link_path_(entry.link_target);
    if (!inside) return false;
    const auto source = resolve_beneath(folder_, *inside);
    if (!source) return false;
    hard_link_source = *source;
  }

  // The last component is replaced, not followed: only the folders on the way
  // are resolved through links.
  const auto destination = resolve_beneath(folder_, relative, /*follow_final=*/false);
  if (!destination) return false;
  if (auto made = create_dir_all(destination->parent_path()); !made) return made.take_error();
  if (auto unpacked = tar_entry_unpack(reader, entry, *destination, hard_link_source); !unpacked) {
    return unpacked.take_error();
  }
  return true;
}

}  // namespace tarvo
