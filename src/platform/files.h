// Files and folders: whole-file reads, atomic whole-file writes, folder trees.
// Failures are the system's error text ("No such file or directory (os error 2)").
// Only regular files are read or written: a FIFO, socket or device where a file
// is expected is kNotRegularFileText, never a call that waits for the other end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "platform/result.h"

namespace tarvo {

namespace fs = std::filesystem;

// Creates a folder and its missing parents; an existing folder is success.
Status create_dir_all(const fs::path& dir);

// All of `bytes` to the descriptor, across short writes and interrupts.
Status write_all(int fd, std::string_view bytes);

inline constexpr const char* kNotRegularFileText = "Not a regular file";

// Whole-file reads stop here ("File too large (os error 27)"): content that
// needs more is read with read_file_chunks.
inline constexpr uint64_t kMaxWholeFileBytes = uint64_t{1} << 30;

Result<std::string> read_file_bytes(const fs::path& file);
// Hands the content to `chunk` piece by piece, in order, holding no more than
// one piece; the first error `chunk` answers ends the read and is the result.
Status read_file_chunks(const fs::path& file, const std::function<Status(std::string_view)>& chunk);
// The content as a stream the caller reads at its own pace, so that a large
// file is never held whole. Errors as read_file_bytes.
Result<std::unique_ptr<ByteReader>> open_file_reader(const fs::path& file);
// Invalid UTF-8 is an error ("stream did not contain valid UTF-8").
Result<std::string> read_file_text(const fs::path& file);
// Invalid UTF-8 replaced by U+FFFD.
Result<std::string> read_file_text_lossy(const fs::path& file);

// Creates or truncates `file` and writes `bytes`; missing folders are not created.
Status write_file(const fs::path& file, std::string_view bytes);

// Replaces the content of `file` with `bytes`, flushed to disk, so readers see
// the old content or the new one, never a mix; links, permission bits, owner
// and hard links stay as they were (see FileReplacement). Missing folders are
// not created.
Status write_file_atomic(const fs::path& file, std::string_view bytes);

// True when the path, links followed, exists and is a file / a folder.
bool path_is_file(const fs::path& path);
bool path_is_dir(const fs::path& path);
// True when the path's attributes can be read, links followed.
bool path_exists(const fs::path& path);

// Which file is at a path: two looks that find the same one found the same
// content, since any write changes the change time and a replacement is
// another inode.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
// None when nothing can be looked at there.
std::optional<FileVersion> file_version(const fs::path& path);
// True when the path itself, never followed, is a file.
bool path_is_plain_file(const fs::path& path);

// Creates the folder `dir` in its existing parent: true when made, false when
// something already has the name.
Result<bool> create_new_dir(const fs::path& dir);
// Removes a folder with everything in it. A link is removed itself, never
// followed; a file is refused as not a folder.
Status remove_dir_all(const fs::path& dir);
// Puts the folder `staging` in the place of `installed` (a folder, a link or
// nothing), in one step where the file system allows it; elsewhere the old
// content is first moved to `aside`. Afterwards `staging`, or `aside`, holds
// the old content, for the caller to remove.
Status swap_in_folder(const fs::path& staging, const fs::path& installed, const fs::path& aside);

// The path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_to_text_lossy(const fs::path& path);

}  // namespace tarvo
