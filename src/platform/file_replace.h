// A file's new content, written whole or piece by piece, so that a failure at
// any point (a full disk, a reader error, the process killed) keeps the old
// content: the pieces go to a temporary file beside the target, which replaces
// the target only once all of them are written. What changes is the content
// alone: a link is followed and its target replaced, the old file's permission
// bits and owner are kept, a file a plain open could not write is refused with
// that open's text, and a file with more than one name (or one this process
// could not hand back to its owner) gets the finished content copied in place,
// after the room for it has been reserved.
//
// Everything happens relative to the file's folder, so a file whose path is
// close to the system's limit can be replaced as well as any other.
//
// Not thread-safe; separate objects may be used on separate threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

enum class WriteDurability {
  // The content reaches the disk before it replaces the old: for stores and
  // documents a crash must not cut short.
  synced,
  // For the many files of one job (a sync): no flush per file; a process
  // killed half way leaves the old content or the new, never a mix.
  bulk,
};

// Temporary files are named ".tarvo-<8 letters or digits>.tmp"; listings of
// the Claude Code folder leave such names out.
bool is_temporary_file_name(std::string_view name);
std::string temporary_file_name();

// Removes temporary files in a folder that no running write holds (left by a
// process that was killed), given by path or by a descriptor of any kind.
// Errors are ignored: this is tidying up.
void remove_temporary_leftovers(const std::filesystem::path& folder);
void remove_temporary_leftovers_at(int folder_fd);

class FileReplacement {
 public:
  // Prepares the write; missing folders are not created. Errors: the system's
  // text ("Is a directory (os error 21)" for a folder at `file`), or "Not a
  // regular file" for a FIFO, socket or device.
  static Result<std::unique_ptr<FileReplacement>> open(const std::filesystem::path& file,
                                                       WriteDurability durability = WriteDurability::synced);
  // The same for the file `name` in the folder `dir_fd` (any kind of
  // descriptor; the caller keeps it): the write lands in that folder whatever
  // its path leads to by then.
  static Result<std::unique_ptr<FileReplacement>> open_at(int dir_fd, std::string name,
                                                          WriteDurability durability = WriteDurability::synced);
  ~FileReplacement();  // an uncommitted write is discarded
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  Status write(std::string_view piece);
  // Puts the new content in place.
  Status commit();

 private:
  explicit FileReplacement(WriteDurability durability) : durability_(durability) {}
  // Takes `dir_fd` over.
  static Result<std::unique_ptr<FileReplacement>> opened(int dir_fd, std::string name, WriteDurability durability);
  Status copy_in_place();

  static constexpr uint64_t kFlushAhead = 1u << 20;

  WriteDurability durability_;
  int dir_fd_ = -1;         // the folder of the target
  int fd_ = -1;             // the temporary file
  std::string temporary_;   // its name in the folder
  std::string target_;      // the target's name in the folder
  bool in_place_ = false;   // the content is copied into the target
  uint64_t size_ = 0;       // bytes written
  uint64_t flushing_ = 0;   // bytes whose writing to disk has been started
  bool done_ = false;
};

}  // namespace tarvo
