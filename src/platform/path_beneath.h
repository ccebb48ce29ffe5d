// Where a relative path really leads below a folder, resolved against the file
// system as it is, one component at a time from a descriptor of the folder:
// links the program made itself are followed only while they stay below the
// folder (a ".." above it, an absolute target elsewhere, a loop of links: the
// path leads nowhere), links the user made lead wherever they point, as the
// system follows them, and the rest of the path must then stay below their
// real target. Paths written on behalf of an archive go through this, so that
// links an archive made (`d -> .` then `d/up -> ..`, or a link to a folder
// that is made a link later) cannot carry a later entry outside.
//
// Linear in the length of the path; no recursion. Thread-safe; reads the file
// system, changes nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace tarvo {

// Tells whether the link with this device and inode was made by the program.
using MadeLinkTest = std::function<bool(dev_t device, ino_t inode)>;

// The system's limit on a path, its terminating NUL included.
inline constexpr size_t kMaxPathBytes = 4096;

// `root` must be a real path (no links, absolute). `relative` is split at "/";
// empty and "." components are ignored. Components that do not exist yet are
// taken as they stand. With `follow_final` false a link in the last place is
// not followed (the caller replaces it). Without `made_by_program` every link
// counts as the program's. Answers the real destination, nothing when the path
// would leave its folder, or an error when the destination would be longer
// than the system can name ("File name too long (os error 36)").
Result<std::optional<std::filesystem::path>> resolve_beneath(const std::filesystem::path& root,
                                                             std::string_view relative, bool follow_final = true,
                                                             const MadeLinkTest& made_by_program = {});

// A place to write below a folder: a descriptor (O_PATH) of the folder that
// holds it and the name inside that folder ("." when the path names a folder).
struct PlaceBeneath {
  PlaceBeneath() = default;
  PlaceBeneath(PlaceBeneath&& other) noexcept : folder(other.folder), name(std::move(other.name)) { other.folder = -1; }
  PlaceBeneath& operator=(PlaceBeneath&& other) noexcept;
  PlaceBeneath(const PlaceBeneath&) = delete;
  PlaceBeneath& operator=(const PlaceBeneath&) = delete;
  ~PlaceBeneath();

  int folder = -1;
  std::string name;
};

// A path that names the place through its folder's descriptor, for calls
// that take a path: "/proc/self/fd/<folder>/<name>".
std::string place_path(const PlaceBeneath& place);

// True when a regular file is at the place itself (a link there not followed).
bool place_is_plain_file(const PlaceBeneath& place);

enum class FollowFinal {
  none,        // a link in the last place is the place itself (it gets replaced)
  users_only,  // the user's link there is followed, one the program made is replaced
  all,         // any link there is followed, the program's only while it stays below
};

struct BeneathOptions {
  FollowFinal follow_final = FollowFinal::all;
  bool create_folders = false;  // make missing folders on the way
  bool whole_folder = false;    // the path names a folder: answer it with the name "."
};

// The same walk as resolve_beneath, done with descriptors from `root_fd` (the
// folder whose real path is `root`), so that what it answers is where a write
// lands even when a name on the way is swapped for a link afterwards. Once the
// walk has gone through a link the program made, every further link counts as
// the program's: a user's link reached through one leads nowhere outside.
// Answers nothing when the path would leave its folder; errors are the
// system's texts ("No such file or directory (os error 2)" for a missing
// folder when none are made, "File exists (os error 17)" for a file where a
// folder should be).
Result<std::optional<PlaceBeneath>> open_beneath(int root_fd, const std::filesystem::path& root,
                                                 std::string_view relative, const BeneathOptions& options,
                                                 const MadeLinkTest& made_by_program);

// Opens the file `relative` for reading by the kernel's walk alone, which
// follows links only while they stay below the folder `root_fd`. -1 with
// errno: ENOENT when nothing is there; any other error (a link that leads
// out, a kernel without that walk) leaves it to the walk above to decide.
int open_file_beneath_fast(int root_fd, const std::string& relative);

// True when `path` is `root` or lies below it, compared component by component.
bool path_is_beneath(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tarvo
