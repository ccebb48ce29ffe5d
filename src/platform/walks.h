// The two directory iterations the catalogue and the fingerprints build on.
// Both skip unreadable entries and the program's temporary files silently and
// answer in the file system's order; callers sort.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tarvo {

// Full paths of every entry below `start` (at any depth) that is a file once
// links are followed. Linked folders are not descended; a link to a file is
// answered by its own path. A start that is a file answers itself; a start
// that does not exist answers nothing.
std::vector<std::filesystem::path> walk_regular_files(const std::filesystem::path& start);

// Names (lossy UTF-8) of the entries directly inside `dir` that are files once
// links are followed. Fails only when the listing cannot be opened.
Result<std::vector<std::string>> dir_file_names(const std::filesystem::path& dir);

struct FolderFileNames {
  std::string name;                // the folder's name, bytes as the file system gives them
  std::vector<std::string> files;  // as dir_file_names answers them
};

// Every entry directly inside `dir` that is a folder once links are followed,
// in byte order of the names, each with its files as dir_file_names lists
// them. Each folder is opened by its name within `dir`, which spares the
// lookup of the whole path for every folder and file. Fails when `dir` cannot
// be listed, or as dir_file_names for the first folder, in that order, whose
// listing cannot be opened.
Result<std::vector<FolderFileNames>> subfolder_file_names(const std::filesystem::path& dir);

}  // namespace tarvo
