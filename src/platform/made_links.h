// The symbolic links this program made from archives, kept in a file by the
// device and inode of each link, so that a later command tells them from the
// user's own links without guessing. A link is written to the record before
// it appears under its name; a record that outlives its link (the link was
// removed, its inode given to another link) only makes that other link be
// followed more strictly.
//
// The record is read once per command and is then read-only; `contains` is
// thread-safe. `add` appends under the file's lock and may run beside reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/result.h"

namespace tarvo {

class MadeLinks {
 public:
  // Reads the record at `file`; a missing file is an empty record. Errors:
  // the system's text when the file exists but cannot be read.
  static Result<std::unique_ptr<MadeLinks>> load(std::filesystem::path file);

  bool contains(dev_t device, ino_t inode) const;
  // Records a link, flushed to disk before it answers. Creates the file and
  // its folder when missing.
  Status add(dev_t device, ino_t inode);

 private:
  explicit MadeLinks(std::filesystem::path file) : file_(std::move(file)) {}
  static uint64_t key(dev_t device, ino_t inode);

  std::filesystem::path file_;
  mutable std::mutex lock_;
  std::unordered_set<uint64_t> keys_;  // device and inode mixed; a clash only errs on the strict side
};

}  // namespace tarvo
