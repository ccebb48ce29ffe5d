#include "orgs/kept_copies.h"

#include <ctime>

#include "orgs/fingerprints.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> backups_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home dir");
  return *profile / ".tarvo-dev" / "backups";
}

KeptCopies::KeptCopies(std::string slug, bool first_sync, std::filesystem::path backups)
    : slug_(std::move(slug)), first_sync_(first_sync), backups_(std::move(backups)) {}

// The pre-sync analysis's warnings for a file that exists: any file on a first
// sync; otherwise one the last sync did not write, or whose content is no
// longer what it recorded. Copies of files the sync then rewrites with their
// own content go again (drop_unchanged), as the analysis lists none of them.
bool KeptCopies::changed_by_user(std::string_view path, const std::filesystem::path& target,
                                 std::string& old_hash) {
  if (!path_is_file(target)) return false;  // nothing there, or nothing a write could replace
  if (first_sync_) return true;
  // Read once, then only looked up: writers share it without a lock.
  std::call_once(read_previous_, [this] { previous_ = get_sync_state(slug_).file_hashes; });
  const FileHashes::Entry* recorded = previous_.find(path);
  if (recorded && recorded->hash_is("")) return false;
  old_hash = file_sha256_hex(target).value_or("");
  // No record: a file of the user's own where the archive now brings one.
  return !recorded || !recorded->hash_is(old_hash);
}

// One folder per sync, named by its UTC time; a second sync in the same second
// gets a numbered one. Private to the user: the files may hold secrets.
Result<std::filesystem::path> KeptCopies::sync_folder() {
  if (folder_) return *folder_;
  if (auto made = create_dir_all(backups_); !made) return made.take_error();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = backups_ / (n == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(n));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
      if (ec) return fail(io_error_text(ec));
      folder_ = candidate;
      return candidate;
    }
    if (ec) return fail(io_error_text(ec));
  }
}

Status KeptCopies::keep_before_replacing(std::string_view path, const std::filesystem::path& target) {
  std::string old_hash;
  if (!changed_by_user(path, target, old_hash)) return {};
  const auto failed = [&](const std::string& cause) {
    return fail("Could not keep a copy of " + std::string(path) + " before replacing it: " + cause);
  };
  std::filesystem::path folder;
  {
    std::lock_guard hold(lock_);
    auto made = sync_folder();
    if (!made) return failed(made.error());
    folder = *made;
  }
  const std::filesystem::path copy = folder / path;
  if (auto parent = create_dir_all(copy.parent_path()); !parent) return failed(parent.error());
  std::error_code ec;
  std::filesystem::copy_file(target, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return failed(io_error_text(ec));
  std::lock_guard hold(lock_);
  ++copies_;
  if (!first_sync_) modified_.emplace(path, std::move(old_hash));
  return {};
}

void KeptCopies::drop_unchanged(const FileHashes& written) {
  std::lock_guard hold(lock_);
  previous_ = {};
  if (!folder_) return;
  std::error_code ec;
  for (const auto& [path, old_hash] : modified_) {
    const FileHashes::Entry* now = written.find(path);
    if (!now || old_hash.empty() || !now->hash_is(old_hash)) continue;
    std::filesystem::path copy = *folder_ / path;
    if (!std::filesystem::remove(copy, ec)) continue;
    --copies_;
    // Folders made only for this copy go with it; remove() leaves any that hold more.
    for (copy = copy.parent_path(); copy != *folder_ && std::filesystem::remove(copy, ec);) copy = copy.parent_path();
  }
  modified_.clear();
  if (copies_ == 0 && std::filesystem::remove(*folder_, ec)) folder_.reset();
}

std::optional<std::string> KeptCopies::folder() const {
  std::lock_guard hold(lock_);
  if (!folder_) return std::nullopt;
  return path_to_text_lossy(*folder_);
}

}  // namespace tarvo
