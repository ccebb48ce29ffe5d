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
    // A NUL would end the name early; such a path is left to the checks below.
    const bool plain = path.native().find('\0') == std::string::npos;
    if (create && parent_exists && plain && ::mkdir(path.c_str(), 0777) == 0) {
      // Made just now: a plain folder, no link of the user's.
      known.path = std::move(path);
      known.exists = true;
      return &(known_[relative] = std::move(known));
    }
    struct stat st {};
    const bool seen = parent_exists && plain && ::lstat(path.c_str(), &st) == 0;
    if (seen && S_ISLNK(st.st_mode)) {
      // The user's link: wherever it points, as the system follows it.
      std::error_code ec;
      fs::path real = fs::weakly_canonical(path, ec);
      if (ec) return &(known_[relative] = Known{});
      path = std::move(real);
    } else if (seen && S_ISDIR(st.st_mode)) {
      known.path = std::move(path);
      known.exists = true;
      return &(known_[relative] = std::move(known));
    }
    known.path = std::move(path);
  }
  if (create) {
    if (auto made = create_dir_all(*known.path); !made) return made.take_error();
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
  auto text = file_text(relative, create, folder_exists);
  if (!text) return text.take_error();
  if (!*text) return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(**text));
}

Result<std::optional<std::string>> FolderResolver::file_text(std::string_view relative, bool create,
                                                             bool* folder_exists) {
  const std::string text = normal_text(relative);
  const size_t slash = text.rfind('/');
  auto known = lookup(slash == std::string::npos ? std::string() : text.substr(0, slash), create);
  if (!known) return known.take_error();
  if (!(*known)->path) return std::optional<std::string>();
  if (text.empty()) return std::optional<std::string>();
  if (folder_exists) *folder_exists = (*known)->exists;
  const std::string& folder = (*known)->path->native();
  std::string out;
  out.reserve(folder.size() + text.size() + 1);
  out += folder;
  // As the path object joins: a separator unless the folder ends with one.
  if (!folder.empty() && folder.back() != '/') out += '/';
  out.append(text, slash == std::string::npos ? 0 : slash + 1);
  return std::optional<std::string>(std::move(out));
}

}  // namespace tarvo
