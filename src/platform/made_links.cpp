#include "platform/made_links.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/error_text.h"
#include "platform/files.h"

namespace tarvo {

uint64_t MadeLinks::key(dev_t device, ino_t inode) {
  uint64_t mixed = static_cast<uint64_t>(device) * 0x9e3779b97f4a7c15ull;
  return (mixed ^ (mixed >> 29)) ^ static_cast<uint64_t>(inode);
}

Result<std::unique_ptr<MadeLinks>> MadeLinks::load(std::filesystem::path file) {
  std::unique_ptr<MadeLinks> out(new MadeLinks(std::move(file)));
  struct stat st {};
  if (::stat(out->file_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return out;
  auto text = read_file_bytes(out->file_);
  if (!text) return text.take_error();
  // One "<device> <inode>" line per link; a damaged line is passed over.
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    uint64_t device = 0, inode = 0;
    const auto d = std::from_chars(line.data(), line.data() + blank, device);
    const auto i = std::from_chars(line.data() + blank + 1, line.data() + line.size(), inode);
    if (d.ec != std::errc() || i.ec != std::errc()) continue;
    out->keys_.insert(key(static_cast<dev_t>(device), static_cast<ino_t>(inode)));
  }
  return out;
}

bool MadeLinks::contains(dev_t device, ino_t inode) const {
  std::lock_guard<std::mutex> hold(lock_);
  return keys_.count(key(device, inode)) != 0;
}

Status MadeLinks::add(dev_t device, ino_t inode) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (keys_.count(key(device, inode))) return {};
  }
  if (auto made = create_dir_all(file_.parent_path()); !made) return made;
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_io_error_text());
  const std::string line = std::to_string(static_cast<uint64_t>(device)) + " " +
                           std::to_string(static_cast<uint64_t>(inode)) + "\n";
  ::flock(fd, LOCK_EX);
  const ssize_t n = ::write(fd, line.data(), line.size());
  Status status;
  if (n != static_cast<ssize_t>(line.size())) {
    status = fail(n < 0 ? last_io_error_text() : io_error_text(ENOSPC));
  } else if (::fdatasync(fd) != 0) {
    status = fail(last_io_error_text());
  }
  ::close(fd);
  if (!status) return status;
  std::lock_guard<std::mutex> hold(lock_);
  keys_.insert(key(device, inode));
  return {};
}

}  // namespace tarvo
