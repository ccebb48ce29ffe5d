#include "platform/path_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/files.h"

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
  // Hands the descriptor over; this no longer closes it.
  int get_and_forget() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void release_to_caller() { fd_ = -1; }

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
  bool strict = false;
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
      // Past a link the program made, no link may lead out: all count as its.
      const bool made = strict || !made_by_program || made_by_program(st.st_dev, st.st_ino);
      strict = strict || made;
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

PlaceBeneath& PlaceBeneath::operator=(PlaceBeneath&& other) noexcept {
  if (this != &other) {
    if (folder >= 0) ::close(folder);
    folder = other.folder;
    other.folder = -1;
    name = std::move(other.name);
  }
  return *this;
}

PlaceBeneath::~PlaceBeneath() {
  if (folder >= 0) ::close(folder);
}

std::string place_path(const PlaceBeneath& place) {
  return "/proc/self/fd/" + std::to_string(place.folder) + "/" + place.name;
}

bool place_is_plain_file(const PlaceBeneath& place) {
  struct stat st {};
  return ::fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

namespace {

int open_folder_at(int fd, const char* name, bool follow) {
  return ::openat(fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// The path the system gives an open folder, for link targets that name places
// by absolute path.
std::optional<std::string> descriptor_path(int fd) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return read_link_at(AT_FDCWD, proc.c_str());
}

// The kernel's own walk, refusing every step out of `root_fd` (by "..", by an
// absolute link, by a link that leads out): answers -1 whenever the slower
// walk must decide.
int open_folder_fast(int root_fd, const std::string& relative) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
  return static_cast<int>(fd);
#else
  (void)root_fd;
  (void)relative;
  return -1;
#endif
}

struct Identity {
  dev_t device;
  ino_t inode;
};

std::optional<Identity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

PlaceBeneath take_place(Fd& folder, std::string name) {
  PlaceBeneath out;
  out.folder = folder.get();
  folder.release_to_caller();
  out.name = std::move(name);
  return out;
}

Result<std::optional<PlaceBeneath>> place_in(Fd& folder, std::string name) {
  return std::optional<PlaceBeneath>(take_place(folder, std::move(name)));
}

// The kernel's walk from `from_fd` to `folder` (names joined by '/'), then
// `name` in it, or the folder itself when `name` is empty, when it answers:
// every step stayed below `from_fd`, and the last name is one the caller
// takes as it stands. Nothing when the walk by components must decide.
std::optional<PlaceBeneath> walk_fast_to(int from_fd, const std::string& folder, std::string name,
                                         const BeneathOptions& options, const MadeLinkTest& made_by_program,
                                         bool strict) {
  Fd fast(open_folder_fast(from_fd, folder));
  if (fast.get() < 0) return std::nullopt;
  if (name.empty()) return take_place(fast, ".");
  struct stat st {};
  const bool there = ::fstatat(fast.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return std::nullopt;
  const bool plain = !there || !S_ISLNK(st.st_mode) || options.follow_final == FollowFinal::none ||
                     (options.follow_final == FollowFinal::users_only &&
                      (strict || !made_by_program || made_by_program(st.st_dev, st.st_ino)));
  if (!plain) return std::nullopt;
  return take_place(fast, std::move(name));
}

// The same for what is `pending`.
std::optional<PlaceBeneath> walk_fast(int from_fd, const std::deque<std::string>& pending,
                                      const BeneathOptions& options, const MadeLinkTest& made_by_program,
                                      bool strict) {
  if (!options.whole_folder && (pending.empty() || pending.back() == "..")) return std::nullopt;
  const size_t folder_parts = options.whole_folder ? pending.size() : pending.size() - 1;
  std::string folder;
  for (size_t i = 0; i < folder_parts; ++i) {
    if (i) folder += '/';
    folder += pending[i];
  }
  return walk_fast_to(from_fd, folder, options.whole_folder ? std::string() : pending.back(), options,
                      made_by_program, strict);
}

// Names joined by single slashes, none of them "." or "..": the text is its
// own walk, with nothing to take apart.
bool is_plain_path(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

int open_file_beneath_fast(int root_fd, const std::string& relative) {
#ifdef SYS_openat2
  if (relative.empty() || relative.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  open_how how{};
  // Not blocking on a FIFO put where a file was.
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
#else
  (void)root_fd;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

Result<std::optional<PlaceBeneath>> open_beneath(int root_fd, const fs::path& root, std::string_view relative,
                                                 const BeneathOptions& options, const MadeLinkTest& made_by_program) {
  using Answer = std::optional<PlaceBeneath>;
  if (relative.find('\0') != std::string_view::npos) return fail(io_error_text(EINVAL));
  // Most paths hold no link that leads out: one call walks them.
  const bool plain = is_plain_path(relative);
  if (plain) {
    const size_t slash = options.whole_folder ? relative.size() : relative.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
    std::string name(slash == std::string_view::npos ? relative : relative.substr(std::min(slash + 1, relative.size())));
    if (auto fast = walk_fast_to(root_fd, folder, std::move(name), options, made_by_program, false)) return fast;
  }
  std::deque<std::string> pending;
  push_front_components(pending, relative);
  if (!plain) {
    if (auto fast = walk_fast(root_fd, pending, options, made_by_program, false)) return fast;
  }

  // The folder nothing may leave (the root, or where a user's link led), and
  // the folders from it down to the current one, to check each ".." against:
  // a folder moved away meanwhile has another parent.
  Fd base;
  Fd current;
  std::optional<std::string> base_text;
  std::vector<Identity> trail;
  const auto rebase = [&](int fd) -> Status {
    current.reset(fd);
    if (fd < 0) return fail(last_io_error_text());
    base.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (base.get() < 0) return fail(last_io_error_text());
    trail.clear();
    base_text.reset();
    auto id = identity_of(fd);
    if (!id) return fail(last_io_error_text());
    trail.push_back(*id);
    return {};
  };
  if (auto based = rebase(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0)); !based) return based.take_error();
  base_text = root.native();

  int links = 0;
  bool strict = false;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    const bool is_final = pending.empty() && !options.whole_folder;
    if (part == "..") {
      if (trail.size() == 1) return Answer();
      Fd up(open_folder_at(current.get(), "..", false));
      const auto id = up.get() >= 0 ? identity_of(up.get()) : std::nullopt;
      trail.pop_back();
      if (!id || id->device != trail.back().device || id->inode != trail.back().inode) return Answer();
      current.reset(up.get_and_forget());
      if (pending.empty()) return place_in(current, ".");
      continue;
    }
    struct stat st {};
    if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(last_io_error_text());
      if (is_final) return place_in(current, std::move(part));
      if (!options.create_folders) return fail(io_error_text(ENOENT));
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(last_io_error_text());
      // Whatever is there now, made here or by someone else first.
      if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_io_error_text());
    }
    if (S_ISLNK(st.st_mode)) {
      const bool made = strict || !made_by_program || made_by_program(st.st_dev, st.st_ino);
      if (is_final && (options.follow_final == FollowFinal::none ||
                       (options.follow_final == FollowFinal::users_only && made))) {
        return place_in(current, std::move(part));
      }
      if (++links > kMaxLinks) return Answer();
      auto target = read_link_at(current.get(), part.c_str());
      if (!target || target->empty()) return Answer();
      if (made) {
        strict = true;
        if ((*target)[0] != '/') {
          push_front_components(pending, *target);
          continue;
        }
        // An absolute target counts only when it names a place below the base.
        if (!base_text) base_text = descriptor_path(base.get());
        if (!base_text) return Answer();
        const fs::path normal = fs::path(*target).lexically_normal();
        if (!path_is_beneath(normal, *base_text)) return Answer();
        current.reset(::fcntl(base.get(), F_DUPFD_CLOEXEC, 0));
        if (current.get() < 0) return fail(last_io_error_text());
        trail.resize(1);
        push_front_components(pending, normal.lexically_relative(*base_text).native());
        continue;
      }
      // The user's link: wherever it points, as the system follows it.
      if (!is_final) {
        int next = open_folder_at(current.get(), part.c_str(), true);
        if (next < 0 && errno == ENOENT && options.create_folders) {
          const auto here = descriptor_path(current.get());
          if (!here) return fail(last_io_error_text());
          const fs::path wanted = (*target)[0] == '/' ? fs::path(*target) : fs::path(*here) / *target;
          if (auto made_folder = create_dir_all(wanted); !made_folder) return made_folder.take_error();
          next = open_folder_at(current.get(), part.c_str(), true);
        }
        if (next < 0) return fail(last_io_error_text());
        if (auto based = rebase(next); !based) return based.take_error();
        // The rest must stay below the link's target: the kernel's walk again.
        if (auto fast = walk_fast(current.get(), pending, options, made_by_program, strict)) return fast;
        continue;
      }
      // In the last place: the folder its target names, then its name, looked
      // at again (it may be a link in turn).
      const fs::path followed(*target);
      std::string name = followed.filename().native();
      if (followed.has_parent_path()) {
        const int next = open_folder_at(current.get(), followed.parent_path().c_str(), true);
        if (next < 0) return fail(last_io_error_text());
        if (auto based = rebase(next); !based) return based.take_error();
      }
      if (name.empty() || name == "." || name == "..") return place_in(current, name.empty() ? "." : name);
      pending.push_front(std::move(name));
      continue;
    }
    if (is_final) return place_in(current, std::move(part));
    if (!S_ISDIR(st.st_mode)) return fail(io_error_text(options.create_folders ? EEXIST : ENOTDIR));
    const int next = open_folder_at(current.get(), part.c_str(), false);
    if (next < 0) return fail(last_io_error_text());
    current.reset(next);
    const auto id = identity_of(next);
    if (!id) return fail(last_io_error_text());
    trail.push_back(*id);
  }
  return place_in(current, ".");
}

}  // namespace tarvo
