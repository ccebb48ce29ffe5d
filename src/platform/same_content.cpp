/*
 * Reads an open regular file in step with arriving pieces and compares the two. The factories all
 * end in adopt, which settles whether there is a file to compare with. next_matches moves the file
 * position forward and counts what was equal; after a difference copy_matched_prefix re-reads that
 * equal start by offset, without using the position.
 */
#include "platform/same_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace tarvo {
namespace {

constexpr size_t kPiece = 128u << 10;

char* thread_buffer() {
  static thread_local std::unique_ptr<char[]> buffer(new char[kPiece]);
  return buffer.get();
}

// Reads up to `size` bytes at `offset` (or at the file position when
// negative), retrying short reads; fewer only at the end of the file.
ssize_t read_fully(int fd, char* out, size_t size, off_t offset) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = offset < 0 ? ::read(fd, out + filled, size - filled)
                                 : ::pread(fd, out + filled, size - filled, offset + static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace

std::unique_ptr<SameContentCheck> SameContentCheck::open(const std::filesystem::path& file, uint64_t size) {
  return open_at(AT_FDCWD, file.native(), size);
}

std::unique_ptr<SameContentCheck> SameContentCheck::open_at(int dir_fd, const std::string& name, uint64_t size) {
  // c_str() would end at an inner NUL and open a different, shorter name.
  if (name.find('\0') != std::string::npos) return nullptr;
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return adopt(fd, size);
}

std::unique_ptr<SameContentCheck> SameContentCheck::adopt(int fd, uint64_t size) {
  struct stat st {};
  // The descriptor belongs to this call from the start, so it is closed on refusal too. A
  // different length rules out equal content before a byte is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SameContentCheck>(new SameContentCheck(fd));
}

SameContentCheck::~SameContentCheck() { ::close(fd_); }

bool SameContentCheck::next_matches(std::string_view piece) {
  if (differed_) return false;
  char* buffer = thread_buffer();
  size_t done = 0;
  while (done < piece.size()) {
    const size_t want = std::min(kPiece, piece.size() - done);
    const ssize_t n = read_fully(fd_, buffer, want, -1);
    if (n != static_cast<ssize_t>(want) || std::memcmp(buffer, piece.data() + done, want) != 0) {
      differed_ = true;
      return false;
    }
    done += want;
  }
  // Counted only once the whole piece is equal: if the first 128 KiB of a 200 KiB piece match and
  // the rest differs, matched_ does not move.
  matched_ += piece.size();
  return true;
}

bool SameContentCheck::whole_file_matched() {
  if (differed_) return false;
  char probe;
  // Asks for one byte more: 0 means the end was reached, while a further byte (1) or a read error
  // (-1) answers false.
  return read_fully(fd_, &probe, 1, -1) == 0;
}

Status SameContentCheck::copy_matched_prefix(uint64_t bytes, const std::function<Status(std::string_view)>& sink) {
  bytes = std::min(bytes, matched_);
  char* buffer = thread_buffer();
  uint64_t done = 0;
  while (done < bytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, bytes - done));
    const ssize_t n = read_fully(fd_, buffer, want, static_cast<off_t>(done));
    if (n < 0) return fail(last_io_error_text());
    // The file shrank under us: what was compared is no longer there.
    if (static_cast<size_t>(n) != want) return fail("file changed while it was being replaced");
    // The view points into the buffer that all checks on this thread share, so `sink` must finish
    // with the bytes before it returns and before it runs another check here.
    if (auto sent = sink(std::string_view(buffer, want)); !sent) return sent;
    done += want;
  }
  return {};
}

}  // namespace tarvo
