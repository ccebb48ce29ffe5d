// Where an archive path leads below the Claude Code folder, resolved against
// the file system one component at a time: a link the user made (a `skills`
// folder or a `CLAUDE.md` kept in a dotfiles repository) leads wherever it
// points, while a link an archive made (recorded in MadeLinks) is followed
// only while it stays below the folder; a path through one that leads out
// leads nowhere.
//
// Each folder is looked up once per command and remembered in a tree of
// components, so the cost per file does not grow with the number of files and
// a deep path costs time and memory in proportion to its length. The tree is
// dropped and begun anew when it grows large. Temporary files that a killed
// write left in an existing folder are cleared when a writing walk first
// meets the folder: by the sweeper when one is given, else at once. Not
// thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/leftover_sweeper.h"
#include "platform/made_links.h"
#include "platform/path_beneath.h"
#include "platform/result.h"

namespace tarvo {

class FolderResolver {
 public:
  // `root` is the real path of the Claude Code folder; it need not exist.
  // `links` tells the program's links from the user's; it must outlive this,
  // as must `sweeper`.
  FolderResolver(std::filesystem::path root, const MadeLinks& links, LeftoverSweeper* sweeper = nullptr);
  ~FolderResolver();

  // The real path of the folder that `relative` (a checked archive path text,
  // "/" between components) names; its last component is taken as it stands
  // when it is not a link. Nothing when a link on the way cannot be followed
  // (a loop, or a link of the program's that leads out). With `create`, the
  // folder and its missing parents are made. A path longer than the system
  // can name is an error naming `relative`.
  Result<std::optional<std::filesystem::path>> folder(std::string_view relative, bool create);

  // The path of the file that `relative` names: its folder resolved as above
  // (created with `create`), then its last component, not followed.
  // `folder_exists`, when given, tells whether that folder is there (nothing
  // can be in a folder that is not).
  Result<std::optional<std::filesystem::path>> file(std::string_view relative, bool create,
                                                    bool* folder_exists = nullptr);
  // The same as the system's path text, for callers that build the path object
  // elsewhere (a path object takes its text apart as it is made).
  // `folder_made`, when given, tells whether this resolver made that folder
  // (so whatever is in it came from this walk).
  Result<std::optional<std::string>> file_text(std::string_view relative, bool create, bool* folder_exists = nullptr,
                                               bool* folder_made = nullptr);

 private:
  struct Node;
  // `entry` is the archive path that errors name.
  Result<const Node*> lookup(std::string_view relative, bool create, std::string_view entry);
  std::string real_path(const Node& node) const;
  void reset();

  // A folder met before, with its real path: most entries
  // land in one of these, found with one look instead of one per component.
  struct Known {
    const Node* node;
    std::string real;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::filesystem::path root_;
  const MadeLinks& links_;
  LeftoverSweeper* sweeper_;
  std::unique_ptr<Node> tree_;
  size_t nodes_ = 0;
  std::unordered_map<std::string, Known, TextHash, std::equal_to<>> known_;  // by folder path text
};

// Where a write to `target` (the path FolderResolver gave for the archive
// path `relative`) really lands: `target` itself unless its last component is
// a link the program made, which is followed only while it stays below
// `root`. Thread-safe. Error: "archive entry `<path>` leads out of the Claude
// Code folder through a link an archive made".
Result<std::string> final_write_target(const std::filesystem::path& root, const MadeLinks& links,
                                       std::string_view relative, std::string target);

// The place a write for the archive path `relative` lands, opened by
// descriptor from `root_fd` (the folder `root`), with the same rules as
// final_write_target: the write goes there even when a name on the way is
// swapped for a link after this answers. Errors: the text above when the path
// leads out through a link an archive made, else "<shown>: <system text>".
Result<PlaceBeneath> write_place(int root_fd, const std::filesystem::path& root, const MadeLinks& links,
                                 std::string_view relative, const std::string& shown);

// The folder a write for the archive path `relative` lands in, found the same
// way, for a file new to it: the file's own name is left to the caller.
Result<PlaceBeneath> write_folder_place(int root_fd, const std::filesystem::path& root, const MadeLinks& links,
                                        std::string_view relative, const std::string& shown);

}  // namespace tarvo
