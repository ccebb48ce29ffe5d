// A file's new content written piece by piece so that a failure at any point
// (a full disk, a reader error) keeps the old content: the pieces go to a
// temporary file beside the target, which replaces the target only once all
// of them are written. What changes is the content alone: a link is followed
// and its target replaced, the permission bits of the old file are kept, a
// file a plain open could not write is refused with that open's text, and a
// file with more than one name is written in place. A new file is written
// under its own name and removed again when the write fails.
//
// Not thread-safe; separate objects may be used on separate threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

class FileReplacement {
 public:
  // Prepares the write. Errors: the system's text ("Is a directory (os error 21)"
  // for a folder at `file`), or "Not a regular file" for a FIFO, socket or device.
  static Result<std::unique_ptr<FileReplacement>> open(const std::filesystem::path& file);
  ~FileReplacement();  // an uncommitted write is discarded
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  Status write(std::string_view piece);
  // Puts the new content in place.
  Status commit();

 private:
  FileReplacement() = default;
  int fd_ = -1;
  std::filesystem::path written_;  // the file being written
  std::filesystem::path target_;   // where it goes; empty when written in place
  bool created_ = false;           // `written_` did not exist before
  bool done_ = false;
};

}  // namespace tarvo
