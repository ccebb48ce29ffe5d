#include "platform/path_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/error_text.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Linux gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

void push_front_components(std::deque<std::string>& pending, std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t slash = text.find('/', start);
    const size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end > start && !(end - start == 1 && text[start] == '.')) parts.push_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.emplace_front(*it);
}

std::optional<std::string> read_link_at(int dir_fd, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, name, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= kMaxPathBytes * 2) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// One descriptor, closed when replaced or dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The walk: the real path so far as text, the descriptor of its deepest
// existing folder, and how much of it is the folder nothing may leave.
struct Walk {
  std::string path;               // real, absolute
  size_t base = 0;                // length of the folder's own path
  std::vector<size_t> component;  // where each component below the base starts
  size_t existing = 0;            // components below the base that are real folders
  Fd fd;                          // the folder `existing` names

  bool rebase(const fs::path& real) {
    path = real.native();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    base = path.size();
    component.clear();
    existing = 0;
    fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return true;
  }
  bool at_base() const { return component.empty(); }
  void push(std::string_view name) {
    component.push_back(path.size());
    if (path.size() != 1) path += '/';
    path += name;
  }
  void pop() {
    path.resize(component.back() == 0 ? 1 : component.back());
    component.pop_back();
  }
  bool missing() const { return fd.get() < 0 || component.size() > existing; }
};

}  // namespace

bool path_is_beneath(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<std::optional<fs::path>> resolve_beneath(const fs::path& root, std::string_view relative, bool follow_final,
                                                const MadeLinkTest& made_by_program) {
  using Answer = std::optional<fs::path>;
  Walk walk;
  walk.rebase(root);
  std::deque<std::string> pending;
  push_front_components(pending, relative);
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (walk.at_base()) return Answer();
      if (walk.fd.get() >= 0 && walk.existing > 0 && walk.component.size() == walk.existing) {
        walk.fd.reset(::openat(walk.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        --walk.existing;
      }
      walk.pop();
      continue;
    }
    if (walk.missing()) {
      walk.push(part);
      continue;
    }
    struct stat st {};
    if (::fstatat(walk.fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      walk.push(part);  // not there (yet): taken as it stands
      continue;
    }
    if (S_ISLNK(st.st_mode) && (follow_final || !pending.empty())) {
      if (++links > kMaxLinks) return Answer();
      const bool made = !made_by_program || made_by_program(st.st_dev, st.st_ino);
      if (!made) {
        // The user's link: wherever it points, as the system follows it.
        std::string link = walk.path;
        if (link.size() != 1) link += '/';
        link += part;
        std::error_code ec;
        fs::path real = fs::weakly_canonical(link, ec);
        if (ec) return Answer();
        walk.rebase(real);
        continue;
      }
      auto target = read_link_at(walk.fd.get(), part.c_str());
      if (!target || target->empty()) return Answer();
      if ((*target)[0] == '/') {
        // An absolute target counts only when it names a place below the base.
        const fs::path normal = fs::path(*target).lexically_normal();
        const fs::path base(walk.path.substr(0, walk.base));
        if (!path_is_beneath(normal, base)) return Answer();
        while (!walk.at_base()) walk.pop();
        walk.existing = 0;
        walk.fd.reset(::open(walk.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        push_front_components(pending, normal.lexically_relative(base).native());
      } else {
        push_front_components(pending, *target);
      }
      continue;
    }
    walk.push(part);
    if (S_ISDIR(st.st_mode)) {
      const int next = ::openat(walk.fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) {
        walk.fd.reset(next);
        walk.existing = walk.component.size();
      }
    }
    if (walk.path.size() >= kMaxPathBytes) return fail(io_error_text(ENAMETOOLONG));
  }
  if (walk.path.size() >= kMaxPathBytes) return fail(io_error_text(ENAMETOOLONG));
  return Answer(fs::path(walk.path));
}

}  // namespace tarvo
