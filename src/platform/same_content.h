// Compares content that arrives piece by piece with a file already on disk,
// so that a write of the very bytes the file holds can be left out (the file
// keeps its inode and modification time). The file is read as the pieces
// come, one piece at a time, so memory does not grow with its size.
//
// Not thread-safe; separate objects may be used on separate threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

class SameContentCheck {
 public:
  // Nothing to compare with (none): no file at `file`, not a regular file
  // (a FIFO is never waited on), unreadable, or not `size` bytes long. A link
  // is followed, as a write would follow it.
  static std::unique_ptr<SameContentCheck> open(const std::filesystem::path& file, uint64_t size);
  // The file `name` in the folder `dir_fd`.
  static std::unique_ptr<SameContentCheck> open_at(int dir_fd, const std::string& name, uint64_t size);
  // The file open for reading at `fd`, which it takes over.
  static std::unique_ptr<SameContentCheck> adopt(int fd, uint64_t size);
  ~SameContentCheck();
  SameContentCheck(const SameContentCheck&) = delete;
  SameContentCheck& operator=(const SameContentCheck&) = delete;

  // Whether the file's next bytes are `piece`. After a false answer nothing
  // more is compared and `matched()` stays where it was.
  bool next_matches(std::string_view piece);
  // Bytes found equal so far, from the start of the file.
  uint64_t matched() const { return matched_; }
  // Every piece matched and the file holds nothing more.
  bool whole_file_matched();
  // Hands the first `bytes` of the file (at most `matched()`) to `sink`, in
  // pieces: what a writer needs once a later piece differed.
  Status copy_matched_prefix(uint64_t bytes, const std::function<Status(std::string_view)>& sink);

 private:
  explicit SameContentCheck(int fd) : fd_(fd) {}
  int fd_;
  uint64_t matched_ = 0;
  bool differed_ = false;
};

}  // namespace tarvo
