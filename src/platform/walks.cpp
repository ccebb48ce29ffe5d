#include "platform/walks.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"

namespace tarvo {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// "." and "..", and the temporary files of writes under way (or cut short),
// which are no one's content.
bool is_passed_over(const char* name) {
  return (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) ||
         is_temporary_file_name(name);
}

void walk_into(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out) {
  DirHandle handle(::opendir(dir.c_str()));
  if (!handle) return;  // unreadable folder: skipped
  while (dirent* entry = ::readdir(handle.get())) {
    if (is_passed_over(entry->d_name)) continue;
    std::filesystem::path child = dir / entry->d_name;
    if (path_is_file(child)) {
      out.push_back(std::move(child));
      continue;
    }
    // Descend real folders only; symlink_status does not follow links.
    std::error_code ec;
    if (std::filesystem::symlink_status(child, ec).type() == std::filesystem::file_type::directory) {
      walk_into(child, out);
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> walk_regular_files(const std::filesystem::path& start) {
  std::vector<std::filesystem::path> out;
  if (path_is_file(start)) {
    out.push_back(start);
    return out;
  }
  walk_into(start, out);
  return out;
}

Result<std::vector<std::string>> dir_file_names(const std::filesystem::path& dir) {
  DirHandle handle(::opendir(dir.c_str()));
  if (!handle) return fail(last_io_error_text());
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(handle.get())) {
    if (is_passed_over(entry->d_name)) continue;
    if (path_is_file(dir / entry->d_name)) names.push_back(path_to_text_lossy(entry->d_name));
  }
  return names;
}

}  // namespace tarvo
