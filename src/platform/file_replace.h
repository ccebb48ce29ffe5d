// A file's new content, written whole or piece by piece, so that a failure at
// any point (a full disk, a reader error) keeps the old content: the pieces go
// to a temporary file beside the target, which replaces the target only once
// all of them are written. What changes is the content alone: a link is
// followed and its target replaced, the old file's permission bits and owner
// are kept, a file a plain open could not write is refused with that open's
// text, and a file with more than one name (or one this process could not hand
// back to its owner) is written in place.
//
// Not thread-safe; separate objects may be used on separate threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

enum class WriteDurability {
  // The content reaches the disk before it replaces the old, and a new file
  // appears only whole: for stores and documents a crash must not cut short.
  synced,
  // For the many files of one job (a sync): no flush per file, and a new file
  // is written under its own name and removed again when the write fails.
  bulk,
};

class FileReplacement {
 public:
  // Prepares the write; missing folders are not created. Errors: the system's
  // text ("Is a directory (os error 21)" for a folder at `file`), or "Not a
  // regular file" for a FIFO, socket or device.
  static Result<std::unique_ptr<FileReplacement>> open(const std::filesystem::path& file,
                                                       WriteDurability durability = WriteDurability::synced);
  ~FileReplacement();  // an uncommitted write is discarded
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  Status write(std::string_view piece);
  // Puts the new content in place.
  Status commit();

 private:
  explicit FileReplacement(WriteDurability durability) : durability_(durability) {}
  WriteDurability durability_;
  int fd_ = -1;
  std::filesystem::path written_;  // the file being written
  std::filesystem::path target_;   // where it goes; empty when written in place
  bool created_ = false;           // `written_` did not exist before
  bool done_ = false;
};

}  // namespace tarvo
