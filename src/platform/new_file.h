// A file made where nothing is yet, its content written whole before it gets
// its name: until then it has no name at all (Linux's unnamed temporary
// files), so a process killed half way leaves nothing behind, and no
// temporary name has to be made, locked or renamed. The file takes the modes
// a plain create would give it.
//
// Not thread-safe; separate objects may be used on separate threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarvo {

class NewFile {
 public:
  // Prepares the file `name` in the folder `dir_fd` (the caller keeps the
  // descriptor until commit). Nothing, without an error, where the file
  // system cannot make unnamed files: the caller writes another way.
  static Result<std::unique_ptr<NewFile>> open_at(int dir_fd, std::string name);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  Status write(std::string_view piece);
  // Gives the content its name. False when it cannot have it: something is
  // at the name by now, or the system refuses to name an unnamed file here.
  // The content can then still be read back.
  Result<bool> commit();
  // The content written so far, from the start, a piece per call; false at
  // the end. A piece is valid until the next call.
  Result<bool> read_back(std::string_view& piece);

 private:
  NewFile(int dir_fd, int fd, std::string name) : dir_fd_(dir_fd), fd_(fd), name_(std::move(name)) {}

  int dir_fd_;  // the caller's
  int fd_;
  std::string name_;
  uint64_t read_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace tarvo
