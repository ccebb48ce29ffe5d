// What changed in a project since its last commit, read from git: one entry
// per file of `git diff HEAD` with its section of the patch and its counts,
// then the untracked files of `git status`, each file with its content as
// added lines.
//
// Names are read from git's NUL-separated listings, so names with blanks,
// quotes or non-ASCII characters come out as they are on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fields.h"
#include "platform/result.h"

namespace tarvo {

struct FileDiff {
  std::string path;
  std::string diff;  // the file's patch section, every line ended by "\n"
  uint64_t lines_added = 0;
  uint64_t lines_removed = 0;
  bool is_new = false;      // untracked, or added to the index
  bool is_deleted = false;  // deleted since the last commit
};

struct ProjectDiff {
  std::vector<FileDiff> files;
  bool has_git = false;
  uint64_t total_added = 0;
  uint64_t total_removed = 0;
};

const JsonFields<FileDiff>& json_fields_for(const FileDiff*);
const JsonFields<ProjectDiff>& json_fields_for(const ProjectDiff*);

// Fails with "El directorio '<path>' no existe", "Error ejecutando git diff: ..."
// or "Error ejecutando git status: ...". Outside a work tree, or without git:
// `has_git` false and nothing else.
Result<ProjectDiff> get_project_diff(const std::string& project_path);

// The parsing steps, for the output of
//   git diff HEAD --patch-with-raw -z   and   git status --porcelain -z
std::vector<FileDiff> parse_diff_output(std::string_view output);
void add_untracked_files(std::string_view status_output, std::vector<FileDiff>& files);

// Fills an untracked file's patch from its content, as git shows a new file:
// every line added, "Binary files ... differ" when a NUL byte comes in the
// first 8,000 bytes, the headers alone when `content` is none (too large to show).
void set_untracked_content(FileDiff& file, const std::optional<std::string_view>& content);

}  // namespace tarvo
