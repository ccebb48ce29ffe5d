/*
 * Owns one O_PATH descriptor and makes each step below it an *at call on that descriptor, with
 * errno carrying the reason for a failure.
 */
#include "platform/dir_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave the handle empty.
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void DirHandle::reset() {
  if (fd_ < 0) return;
  // Callers read errno after a failed open; closing must not change it.
  const int kept = errno;
  ::close(fd_);
  errno = kept;
  fd_ = -1;
}

DirHandle DirHandle::open(const std::string& path) {
  return DirHandle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

DirHandle DirHandle::open_child(const std::string& name) const {
  // O_PATH with O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that fail.
  return DirHandle(::openat(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int DirHandle::make_child(const std::string& name) const {
  // The umask still narrows 0777; a name already taken, even by a link, gives EEXIST.
  return ::mkdirat(fd_, name.c_str(), 0777) == 0 ? 0 : errno;
}

std::optional<DirHandle::Child> DirHandle::child(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const Child::Kind kind = S_ISDIR(st.st_mode)   ? Child::Kind::folder
                           : S_ISLNK(st.st_mode) ? Child::Kind::link
                                                 : Child::Kind::other;
  return Child{kind, st.st_dev, st.st_ino};
}

}  // namespace tarvo
