#include "orgs/skill_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "orgs/archive_unpack.h"
#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/tar_gz_reader.h"
#include "shell/paths.h"

namespace tarvo {
namespace {

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 8; ++i) out += digits[engine() % 36];
  return out;
}

// Removes a folder with everything in it. A link is removed itself, never
// followed; a file is refused as not a folder.
Status remove_dir_all(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(last_io_error_text());
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(dir.c_str()) != 0) return fail(last_io_error_text());
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return fail(io_error_text(ENOTDIR));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

// Puts `staging` in the place of `installed`, whose old content goes away. The
// exchange is one step where the file system allows it.
Status swap_in(const fs::path& staging, const fs::path& installed) {
  struct stat st {};
  if (::lstat(installed.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(last_io_error_text());
    if (::rename(staging.c_str(), installed.c_str()) != 0) return fail(last_io_error_text());
    return {};
  }
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(io_error_text(ENOTDIR));
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
    return remove_dir_all(staging);  // now holds the old skill
  }
  if (errno != EINVAL && errno != ENOSYS) return fail(last_io_error_text());
  fs::path old = installed;
  old += ".old-" + random_suffix();
  if (::rename(installed.c_str(), old.c_str()) != 0) return fail(last_io_error_text());
  if (::rename(staging.c_str(), installed.c_str()) != 0) {
    const std::string error = last_io_error_text();
    ::rename(old.c_str(), installed.c_str());
    return fail(error);
  }
  return remove_dir_all(old);
}

// Archive paths of hard-link targets, taken from the top of the archive.
std::optional<std::string> archive_hard_link_path(const std::string& target) {
  if (archive_path_is_unsafe(target)) return std::nullopt;
  return target;
}

}  // namespace

Status check_skill_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of("/\\:") == std::string_view::npos;
  if (!plain) return fail("Invalid skill name: " + std::string(name));
  return {};
}

Result<SyncResult> sync_org_archive(std::string_view server_url, std::string_view org_slug, std::string_view token) {
  auto body = fetch_org_archive(server_url, org_slug, token, true);
  if (!body) return body.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  if (auto created = create_dir_all(*root); !created) return created.take_error();

  ArchiveUnpacker unpacker(*root, archive_hard_link_path);
  uint64_t written = 0;
  TarGzReader reader(*body);
  for (;;) {
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) break;
    auto path = entry_path_text(**next);
    if (!path) return path.take_error();
    if (!*path) continue;
    auto unpacked = unpacker.unpack(reader, **next, **path);
    if (!unpacked) return unpacked.take_error();
    if (*unpacked) ++written;
  }
  return SyncResult{epoch_timestamp(), path_to_text_lossy(*root), written};
}

Status install_skill_from_archive(std::string_view name, std::string_view server_url, std::string_view org_slug,
                                  std::string_view token) {
  if (auto checked = check_skill_name(name); !checked) return checked;
  auto body = fetch_org_archive(server_url, org_slug, token, true);
  if (!body) return body.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  const fs::path skills = *root / "skills";
  if (auto created = create_dir_all(skills); !created) return created;
  const fs::path installed = skills / std::string(name);
  const fs::path staging = skills / ("." + std::string(name) + ".install-" + random_suffix());
  if (auto created = create_dir_all(staging); !created) return created;

  const std::string prefix = "skills/" + std::string(name) + "/";
  // Hard links point at archive paths; only those inside this skill are kept.
  const auto inside_skill = [&prefix](const std::string& target) -> std::optional<std::string> {
    if (archive_path_is_unsafe(target) || target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix)) {
      return std::nullopt;
    }
    return target.substr(prefix.size());
  };
  auto unpack_all = [&]() -> Result<size_t> {
    ArchiveUnpacker unpacker(staging, inside_skill);
    size_t members = 0;
    TarGzReader reader(*body);
    for (;;) {
      auto next = reader.next();
      if (!next) return next.take_error();
      if (!*next) return members;
      auto path = entry_path_text(**next);
      if (!path) return path.take_error();
      if (!*path) continue;
      const std::string& text = **path;
      if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) continue;
      ++members;
      auto unpacked = unpacker.unpack(reader, **next, text.substr(prefix.size()));
      if (!unpacked) return unpacked.take_error();
    }
  };
  auto members = unpack_all();
  Status outcome;
  if (!members) {
    outcome = members.take_error();
  } else if (*members == 0) {
    outcome = fail("Skill " + std::string(name) + " not found in the organisation archive");
  } else {
    outcome = swap_in(staging, installed);
  }
  if (!outcome.ok()) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
  return outcome;
}

Status uninstall_skill(std::string_view name) {
  if (auto checked = check_skill_name(name); !checked) return checked;
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  const fs::path skill = *root / "skills" / std::string(name);
  // A path that cannot be queried counts as missing.
  if (!path_exists(skill)) return {};
  return remove_dir_all(skill);
}

}  // namespace tarvo
