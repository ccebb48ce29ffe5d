// A folder held open by handle (O_PATH): each step below it goes through the
// handle, so a name is looked at where it is now, and the last name of a step
// is never followed when it is a link.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarvo {

class DirHandle {
 public:
  // What a name inside the folder is, never followed.
  struct Child {
    enum class Kind { folder, link, other } kind;
    dev_t device;
    ino_t inode;
  };

  DirHandle() = default;
  DirHandle(DirHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle() { reset(); }

  // The folder at `path`, links on the way followed; not valid when it cannot
  // be opened (errno says why).
  static DirHandle open(const std::string& path);
  // The folder `name` inside this one, `name` itself never followed.
  DirHandle open_child(const std::string& name) const;
  // Makes the folder `name` inside this one: 0 when made, else the error number.
  int make_child(const std::string& name) const;
  // What `name` inside this one is; nothing when it cannot be read.
  std::optional<Child> child(const std::string& name) const;

  bool valid() const { return fd_ >= 0; }
  int native() const { return fd_; }
  void reset();

 private:
  explicit DirHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvo
