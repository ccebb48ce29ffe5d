/*
 * Keeps the record as a text file with a line per link, and answers from a set of keys mixed from
 * device and inode. load() parses the file, drops damaged lines and settled entries whose link is
 * gone, and rewrites it if it dropped any; add() appends a line, flushes it, then adds the key.
 * Both hold the record's file lock, so a rewrite and an append cannot overlap. contains() looks in
 * the set first and rereads a changed file on a miss.
 */
#include "platform/made_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/hex.h"

namespace tarvo {
namespace {

// A link is recorded just before it is renamed into place (or a killed
// command leaves it under a temporary name, tidied after a minute): until
// then its path does not show it yet.
constexpr time_t kSettled = 10 * 60;

struct Entry {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<int64_t> made_at;  // absent in entries of the first format
  std::string path;
  std::string target;
};

std::string lock_name(const std::filesystem::path& file) { return file.filename().native() + ".lock"; }

// Turns each pair of digits into a byte, so "2f61" gives "/a"; an odd length or a character that
// is no hex digit refuses the whole text.
std::optional<std::string> from_hex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out(digits.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    const auto parsed = std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, value, 16);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + 2 * i + 2) return std::nullopt;
    out[i] = static_cast<char>(value);
  }
  return out;
}

// "<device> <inode>", or "<device> <inode> <time> <hex path> <hex target>".
std::optional<Entry> parse(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  }
  // Two fields are an entry of the first format, which has no time, path or target to check later.
  if (fields.size() != 2 && fields.size() != 5) return std::nullopt;
  Entry entry;
  const auto number = [](std::string_view text, auto& out) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must fill its field: "12x" yields 12 but stops early, and is refused.
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
  };
  if (!number(fields[0], entry.device) || !number(fields[1], entry.inode)) return std::nullopt;
  if (fields.size() == 2) return entry;
  int64_t made_at = 0;
  auto path = from_hex(fields[3]);
  auto target = from_hex(fields[4]);
  if (!number(fields[2], made_at) || !path || !target || path->empty()) return std::nullopt;
  entry.made_at = made_at;
  entry.path = std::move(*path);
  entry.target = std::move(*target);
  return entry;
}

std::string line_of(uint64_t device, uint64_t inode, int64_t made_at, std::string_view path, std::string_view target) {
  // Hex keeps blanks and newlines in a path or target from breaking the line into wrong fields.
  return std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(made_at) + " " + hex(path) +
         " " + hex(target) + "\n";
}

// Whether the entry's link is certainly gone or replaced; a link that cannot
// be looked at is kept.
bool link_is_gone(const Entry& entry) {
  struct stat st {};
  // ENOTDIR means that something on the way is no longer a folder, so the link cannot be there
  // either.
  if (::lstat(entry.path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISLNK(st.st_mode) || static_cast<uint64_t>(st.st_dev) != entry.device ||
      static_cast<uint64_t>(st.st_ino) != entry.inode) {
    return true;
  }
  // One byte longer than the recorded target, because readlink cuts silently. With "abc" recorded,
  // 4 bytes are read, so a link to "abcde" gives "abcd" and differs; 3 bytes would have matched.
  std::string held(entry.target.size() + 1, '\0');
  const ssize_t n = ::readlink(entry.path.c_str(), held.data(), held.size());
  if (n < 0) return false;
  held.resize(static_cast<size_t>(n));
  return held != entry.target;
}

}  // namespace

uint64_t MadeLinks::key(dev_t device, ino_t inode) {
  // The product wraps at 64 bits. The inode is mixed in last by xor, so two inodes of one device
  // never share a key; only links on different devices can clash.
  uint64_t mixed = static_cast<uint64_t>(device) * 0x9e3779b97f4a7c15ull;
  return (mixed ^ (mixed >> 29)) ^ static_cast<uint64_t>(inode);
}

Result<std::unique_ptr<MadeLinks>> MadeLinks::load(std::filesystem::path file, time_t now) {
  std::unique_ptr<MadeLinks> out(new MadeLinks(std::move(file)));
  struct stat st {};
  // Only a missing file is an empty record. After another failure the load goes on, so that the
  // lock or the read can report it.
  if (::stat(out->file_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return out;
  const std::string shown = path_to_text_lossy(out->file_);
  auto lock = FileLock::acquire(out->file_.parent_path(), lock_name(out->file_));
  if (!lock) return fail(shown + ": " + lock.error());
  auto text = read_file_bytes(out->file_);
  if (!text) return fail(shown + ": " + text.error());
  std::string kept;
  bool dropped = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // With kSettled at 600 seconds, an entry made at 1000 has its link checked from 1601 on; one
    // without a time is kept unchecked.
    const auto entry = parse(line);
    // A damaged line or a link that is gone goes with the next rewrite.
    if (!entry || (entry->made_at && *entry->made_at + kSettled < now && link_is_gone(*entry))) {
      dropped = true;
      continue;
    }
    kept.append(line);
    kept += '\n';
    out->keys_.insert(key(static_cast<dev_t>(entry->device), static_cast<ino_t>(entry->inode)));
  }
  if (dropped) {
    if (auto written = write_file_atomic(out->file_, kept); !written) {
      return fail(shown + ": " + written.error());
    }
  }
  // Looked at after the rewrite and still under the lock, so that refresh() does not take this
  // load's own rewrite for a change.
  if (::stat(out->file_.c_str(), &st) == 0) {
    out->seen_size_ = st.st_size;
    out->seen_time_ = st.st_mtim;
  }
  return out;
}

bool MadeLinks::contains(dev_t device, ino_t inode) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (keys_.count(key(device, inode)) != 0) return true;
  // A hit makes no system call; a miss costs a stat, and a read only if the file changed.
  refresh();
  return keys_.count(key(device, inode)) != 0;
}

void MadeLinks::refresh() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return;
  if (st.st_size == seen_size_ && st.st_mtim.tv_sec == seen_time_.tv_sec && st.st_mtim.tv_nsec == seen_time_.tv_nsec) {
    return;
  }
  auto text = read_file_bytes(file_);
  if (!text) return;
  // These values were taken before the read, so a line appended in between makes the file differ
  // at the next miss and be read again.
  seen_size_ = st.st_size;
  seen_time_ = st.st_mtim;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const auto entry = parse(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Keys are only added here: one whose line has since been dropped from the file stays in the
    // set.
    if (entry) keys_.insert(key(static_cast<dev_t>(entry->device), static_cast<ino_t>(entry->inode)));
  }
}

MadeLinks::Link MadeLinks::link_at(const std::filesystem::path& path) const {
  struct stat st {};
  // Any failure to look at the path answers none, not just a missing one.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Link::none;
  return contains(st.st_dev, st.st_ino) ? Link::made : Link::users;
}

Status MadeLinks::add(dev_t device, ino_t inode, const std::filesystem::path& path, const std::string& target) {
  // The folder comes first, since both the lock and the record lie in it.
  if (auto made = create_dir_all(file_.parent_path()); !made) {
    return fail(path_to_text_lossy(file_.parent_path()) + ": " + made.error());
  }
  // Under the record's lock: a load that rewrites it cannot lose this line.
  auto lock = FileLock::acquire(file_.parent_path(), lock_name(file_));
  if (!lock) return fail(path_to_text_lossy(file_) + ": " + lock.error());
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path_to_text_lossy(file_) + ": " + last_io_error_text());
  const std::string line = line_of(static_cast<uint64_t>(device), static_cast<uint64_t>(inode),
                                   static_cast<int64_t>(::time(nullptr)), path.native(), target);
  const ssize_t n = ::write(fd, line.data(), line.size());
  Status status;
  if (n != static_cast<ssize_t>(line.size())) {
    // A short write sets no errno, so a full disk is reported in its place.
    status = fail(path_to_text_lossy(file_) + ": " + (n < 0 ? last_io_error_text() : io_error_text(ENOSPC)));
  } else if (::fdatasync(fd) != 0) {
    status = fail(path_to_text_lossy(file_) + ": " + last_io_error_text());
  }
  ::close(fd);
  if (!status) return status;
  // Reached only once the line is flushed: a failed add() leaves the set as it was.
  std::lock_guard<std::mutex> hold(lock_);
  keys_.insert(key(device, inode));
  return {};
}

}  // namespace tarvo
