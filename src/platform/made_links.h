// The symbolic links this program made from archives, kept in a file by the
// device and inode of each link, so that a later command tells them from the
// user's own links without guessing. A link is written to the record before
// it appears under its name. Each entry also keeps where the link was made
// and what it holds: an entry whose link is gone, is no longer a link, or is
// another link (its inode given to a new one) is dropped when the record is
// loaded, once it is old enough that its link cannot still be on its way.
//
// The record is read once per command and is then read-only; `contains` is
// thread-safe. `add` appends under the record's lock and may run beside reads.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/result.h"

namespace tarvo {

class MadeLinks {
 public:
  // Reads the record at `file`, dropping the entries of links that are gone
  // (checked as of `now`); a missing file is an empty record. Errors: the
  // system's text when the file exists but cannot be read or rewritten.
  static Result<std::unique_ptr<MadeLinks>> load(std::filesystem::path file, time_t now = ::time(nullptr));

  // A link recorded since the load (another command made it meanwhile) is
  // found too: the file is read again when it changed.
  bool contains(dev_t device, ino_t inode) const;

  // What `path` itself is (never followed): not a link (or nothing there), a
  // link this record holds, or someone else's link.
  enum class Link { none, made, users };
  Link link_at(const std::filesystem::path& path) const;
  // Records the link at `path` holding `target`, flushed to disk before it
  // answers. Creates the file and its folder when missing.
  Status add(dev_t device, ino_t inode, const std::filesystem::path& path, const std::string& target);

 private:
  explicit MadeLinks(std::filesystem::path file) : file_(std::move(file)) {}
  static uint64_t key(dev_t device, ino_t inode);

  // Reads the keys of the file again when its size or time changed; under lock_.
  void refresh() const;

  std::filesystem::path file_;
  mutable std::mutex lock_;
  mutable std::unordered_set<uint64_t> keys_;  // device and inode mixed; a clash only errs on the strict side
  mutable struct timespec seen_time_ {};      // of the file as last read
  mutable off_t seen_size_ = -1;
};

}  // namespace tarvo
