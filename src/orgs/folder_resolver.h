// Where an archive path leads below the Claude Code folder, links followed the
// way the user laid them out: a link that was there before the command (a
// `skills` folder or a `CLAUDE.md` kept in a dotfiles repository) leads
// wherever it points. The full sync and the analysis make no links of their
// own, so every link they meet is the user's.
//
// Each folder is looked up once per command and remembered, so the cost per
// file does not grow with the number of files. Not thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

namespace tarvo {

class FolderResolver {
 public:
  // `root` is the Claude Code folder; it need not exist.
  explicit FolderResolver(std::filesystem::path root);

  // The real path of the folder that `relative` (a checked archive path text,
  // "/" between components) names; its last component is taken as it stands
  // when it is not a link. Nothing when a link on the way cannot be followed
  // (a loop). With `create`, the folder and its missing parents are made.
  Result<std::optional<std::filesystem::path>> folder(std::string_view relative, bool create);

  // The path of the file that `relative` names: its folder resolved as above
  // (created with `create`), then its last component, not followed.
  // `folder_exists`, when given, tells whether that folder is there (nothing
  // can be in a folder that is not).
  Result<std::optional<std::filesystem::path>> file(std::string_view relative, bool create,
                                                    bool* folder_exists = nullptr);
  // The same as the system's path text, for callers that build the path object
  // elsewhere (a path object takes its text apart as it is made).
  Result<std::optional<std::string>> file_text(std::string_view relative, bool create, bool* folder_exists = nullptr);

 private:
  struct Known {
    std::optional<std::filesystem::path> path;  // none: cannot be followed
    bool exists = false;                         // a folder is there
  };
  Result<const Known*> lookup(const std::string& relative, bool create);

  std::filesystem::path root_;
  std::unordered_map<std::string, Known> known_;
};

}  // namespace tarvo
