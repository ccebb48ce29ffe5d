#include "orgs/folder_resolver.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Splits "a/b/c" into "a/b" and "c"; empty and "." components are dropped.
std::string normal_text(std::string_view relative) {
  std::string out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string_view part = relative.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = slash + 1;
  }
  return out;
}

}  // namespace

FolderResolver::FolderResolver(fs::path root) : root_(std::move(root)) {}

Result<const FolderResolver::Known*> FolderResolver::lookup(const std::string& relative, bool create) {
  auto found = known_.find(relative);
  if (found != known_.end() && (!create || found->second.exists || !found->second.path)) return &found->second;

  Known known;
  bool parent_exists = true;
  if (relative.empty()) {
    known.path = root_;
  } else {
    const size_t slash = relative.rfind('/');
    const std::string parent_text = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    auto parent = lookup(parent_text, create);
    if (!parent) return parent.take_error();
    if (!(*parent)->path) {
      known.path.reset();
      return &(known_[relative] = known);
    }
    parent_exists = (*parent)->exists;
    fs::path path = *(*parent)->path / relative.substr(slash == std::string::npos ? 0 : slash + 1);
    struct stat st {};
    if ((*parent)->exists && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // The user's link: wherever it points, as the system follows it.
      std::error_code ec;
      fs::path real = fs::weakly_canonical(path, ec);
      if (ec) return &(known_[relative] = Known{});
      path = std::move(real);
    }
    known.path = std::move(path);
  }
  if (create) {
    // The parent is there by now: one mkdir is enough unless it fails.
    if (known.path->native().find('\0') != std::string::npos || ::mkdir(known.path->c_str(), 0777) != 0) {
      if (auto made = create_dir_all(*known.path); !made) return made.take_error();
    }
    known.exists = true;
  } else {
    // Nothing is inside a folder that is not there.
    known.exists = parent_exists && path_is_dir(*known.path);
  }
  return &(known_[relative] = std::move(known));
}

Result<std::optional<fs::path>> FolderResolver::folder(std::string_view relative, bool create) {
  auto known = lookup(normal_text(relative), create);
  if (!known) return known.take_error();
  return (*known)->path;
}

Result<std::optional<fs::path>> FolderResolver::file(std::string_view relative, bool create, bool* folder_exists) {
  const std::string text = normal_text(relative);
  const size_t slash = text.rfind('/');
  auto known = lookup(slash == std::string::npos ? std::string() : text.substr(0, slash), create);
  if (!known) return known.take_error();
  if (!(*known)->path) return std::optional<fs::path>();
  if (text.empty()) return std::optional<fs::path>();
  if (folder_exists) *folder_exists = (*known)->exists;
  return std::optional<fs::path>(*(*known)->path / text.substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace tarvo
