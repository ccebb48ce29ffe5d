#include "orgs/skill_install.h"

#include <cerrno>
#include <functional>
#include <optional>

#include "orgs/archive_unpack.h"
#include "orgs/claude_root.h"
#include "orgs/fingerprints.h"
#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/random_name.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {
namespace {

// Staging folders sit beside the folder that holds the skills, never among
// them, so the catalogue never lists one.
constexpr const char* kStagingPrefix = ".tarvo-install-";

// A staging folder, locked for as long as its install runs so that another
// install's clean-up leaves it alone.
struct Staging {
  fs::path path;
  std::optional<FolderLock> lock;
  ~Staging() {
    lock.reset();
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Removes staging folders that installs cut short (a failure, SIGTERM) left in `parent`.
void remove_leftovers(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.rfind(kStagingPrefix, 0) != 0) continue;
    if (auto unused = FolderLock::try_lock(it->path())) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

Status make_staging(const fs::path& parent, Staging& staging) {
  fs::path path = parent / (kStagingPrefix + random_name(8));
  auto lock = FolderLock::create(path);
  if (!lock) return fail(path_to_text_lossy(path) + ": " + lock.error());
  staging.path = path;
  staging.lock.emplace(std::move(lock).value());
  return {};
}

// Puts `staging` in the place of `installed`, whose old content goes away.
// Once the new skill is in place nothing fails any more: old content that
// cannot be removed stays under a staging name and goes with the next install.
Status swap_in(const fs::path& staging, const fs::path& installed, const fs::path& aside_parent) {
  const fs::path aside = aside_parent / (kStagingPrefix + random_name(8));
  if (auto swapped = swap_in_folder(staging, installed, aside); !swapped) {
    return fail(path_to_text_lossy(installed) + ": " + swapped.error());
  }
  std::error_code ec;
  // After an exchange `staging` holds the old skill; after a move, `aside` does.
  if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) (void)remove_dir_all(aside);
  if (fs::symlink_status(staging, ec).type() != fs::file_type::not_found) (void)remove_dir_all(staging);
  return {};
}

// Archive paths of hard-link targets, taken from the top of the archive.
std::optional<std::string> archive_hard_link_path(const std::string& target) {
  if (archive_path_is_unsafe(target)) return std::nullopt;
  return target;
}

// Calls `visit` with each entry whose path is safe, and its path text, in
// archive order; the reader's error or the visit's ends the walk.
Status for_each_safe_entry(TarGzReader& reader,
                           const std::function<Status(const TarEntry&, const std::string&)>& visit) {
  for (;;) {
    auto next = reader.next();
    if (!next) return next.take_error();
    if (!*next) return {};
    auto path = entry_path_text(**next);
    if (!path) return path.take_error();
    if (!*path) continue;
    if (auto visited = visit(**next, **path); !visited) return visited;
  }
}

}  // namespace

Status check_skill_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of("/\\:") == std::string_view::npos;
  if (!plain) return fail("Invalid skill name: " + std::string(name));
  return {};
}

Result<SyncResult> sync_org_archive(std::string_view server_url, std::string_view org_slug, std::string_view token) {
  auto download = open_org_archive(server_url, org_slug, token);
  if (!download) return download.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  if (auto created = create_dir_all(*root); !created) return fail(path_to_text_lossy(*root) + ": " + created.error());

  auto links = load_made_links();
  if (!links) return links.take_error();
  ArchiveUnpacker unpacker(*root, **links, archive_hard_link_path);
  uint64_t written = 0;
  TarGzReader reader((*download)->body());
  Status walked = for_each_safe_entry(reader, [&](const TarEntry& entry, const std::string& path) -> Status {
    auto unpacked = unpacker.unpack(reader, entry, path);
    if (!unpacked) return unpacked.take_error();
    if (*unpacked) ++written;
    return {};
  });
  if (!walked) return walked.take_error();
  // This road keeps no copies: it has no record of what the user changed.
  return SyncResult{epoch_timestamp(), path_to_text_lossy(*root), written, std::nullopt};
}

Status install_skill_from_archive(std::string_view name, std::string_view server_url, std::string_view org_slug,
                                  std::string_view token) {
  if (auto checked = check_skill_name(name); !checked) return checked;
  auto download = open_org_archive(server_url, org_slug, token);
  if (!download) return download.take_error();
  auto root = claude_root_dir();
  if (!root) return root.take_error();
  const fs::path skills = *root / "skills";
  if (auto created = create_dir_all(skills); !created) return fail(path_to_text_lossy(skills) + ": " + created.error());
  const fs::path installed = skills / std::string(name);

  // Where the skill really lives: the user's links (the skills folder or the
  // skill itself kept elsewhere) are followed.
  std::error_code ec;
  const fs::path real_installed = fs::weakly_canonical(installed, ec);
  if (ec) return fail(path_to_text_lossy(installed) + ": " + io_error_text(ec));
  const fs::path staging_parent = real_installed.parent_path().parent_path();
  remove_leftovers(staging_parent);
  Staging staging;
  if (auto made = make_staging(staging_parent, staging); !made) return made;

  const std::string prefix = "skills/" + std::string(name) + "/";
  // Hard links point at archive paths; only those inside this skill are kept.
  const auto inside_skill = [&prefix](const std::string& target) -> std::optional<std::string> {
    if (archive_path_is_unsafe(target) || target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix)) {
      return std::nullopt;
    }
    return target.substr(prefix.size());
  };
  auto links = load_made_links();
  if (!links) return links.take_error();
  ArchiveUnpacker unpacker(staging.path, **links, inside_skill, installed);
  size_t members = 0;
  TarGzReader reader((*download)->body());
  Status walked = for_each_safe_entry(reader, [&](const TarEntry& entry, const std::string& text) -> Status {
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return {};
    ++members;
    auto unpacked = unpacker.unpack(reader, entry, text.substr(prefix.size()));
    if (!unpacked) return unpacked.take_error();
    return {};
  });
  if (!walked) return walked;
  if (members == 0) return fail("Skill " + std::string(name) + " not found in the organisation archive");
  if (auto swapped = swap_in(staging.path, real_installed, staging_parent); !swapped) return swapped;
  return {};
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
