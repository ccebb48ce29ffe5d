#include "orgs/folder_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orgs/org_archive.h"
#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_beneath.h"
#include "platform/text.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Past this many remembered folders the tree is begun anew: memory stays
// bounded whatever the archive, at the price of looking folders up again.
constexpr size_t kMaxNodes = 100000;

// Calls `each` with every component of `relative`; empty and "." ones are dropped.
template <class F>
void for_each_component(std::string_view relative, F&& each) {
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string_view part = relative.substr(start, slash - start);
    if (!part.empty() && part != ".") each(part);
    start = slash + 1;
  }
}

// Splits "a/./b//c" into "a/b" and "c".
std::pair<std::string, std::string> folder_and_name(std::string_view relative) {
  std::string folder;
  std::string name;
  for_each_component(relative, [&](std::string_view part) {
    if (!name.empty()) {
      if (!folder.empty()) folder += '/';
      folder += name;
    }
    name.assign(part);
  });
  return {std::move(folder), std::move(name)};
}

class Fd {
 public:
  Fd() = default;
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

}  // namespace

struct FolderResolver::Node {
  std::string name;
  Node* parent = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
  std::optional<std::string> real;  // where it is, when not below its parent under its name
  bool checked = false;             // looked at on disk
  bool exists = false;              // a folder is there
  bool blocked = false;             // cannot be followed
};

FolderResolver::FolderResolver(fs::path root, const MadeLinks& links) : root_(std::move(root)), links_(links) {
  reset();
}

FolderResolver::~FolderResolver() = default;

void FolderResolver::reset() {
  tree_ = std::make_unique<Node>();
  tree_->real = root_.native();
  nodes_ = 1;
}

std::string FolderResolver::real_path(const Node& node) const {
  std::vector<const Node*> up;
  const Node* at = &node;
  for (; !at->real; at = at->parent) up.push_back(at);
  std::string out = *at->real;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    if (out.empty() || out.back() != '/') out += '/';
    out += (*it)->name;
  }
  return out;
}

Result<const FolderResolver::Node*> FolderResolver::lookup(std::string_view relative, bool create,
                                                          std::string_view entry) {
  if (nodes_ > kMaxNodes) reset();
  std::vector<Node*> chain;
  Node* node = tree_.get();
  for_each_component(relative, [&](std::string_view part) {
    auto& slot = node->children[std::string(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name.assign(part);
      slot->parent = node;
      ++nodes_;
    }
    node = slot.get();
    chain.push_back(node);
  });

  Node* root = tree_.get();
  if (!root->checked || (create && !root->exists)) {
    if (create) {
      if (auto made = create_dir_all(root_); !made) return made.take_error();
    }
    root->exists = path_is_dir(root_);
    root->checked = true;
    if (create && root->exists) remove_temporary_leftovers(root_);
  }

  const auto made_by_program = [this](dev_t device, ino_t inode) { return links_.contains(device, inode); };
  const Node* parent = root;
  Fd parent_fd;            // of `parent`, once opened
  size_t parent_size = 0;  // the length of its path, once opened
  for (Node* n : chain) {
    if (parent->blocked) return parent;
    if (n->checked && (n->exists || !create || n->blocked)) {
      parent = n;
      parent_fd.reset();
      continue;
    }
    n->checked = true;
    n->exists = false;
    if (!parent->exists) {
      // Nothing is inside a folder that is not there.
      parent = n;
      continue;
    }
    if (parent_fd.get() < 0) {
      const std::string path = real_path(*parent);
      parent_size = path.size();
      parent_fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (parent_fd.get() < 0) {
      if (create) return fail(last_io_error_text());
      parent = n;
      continue;
    }
    // No folder is made that the system could not name by its path.
    parent_size += 1 + n->name.size();
    if (parent_size >= kMaxPathBytes) {
      n->checked = false;
      return fail(archive_path_too_long_text(entry));
    }
    const bool plain = n->name.find('\0') == std::string::npos;
    if (create && plain && ::mkdirat(parent_fd.get(), n->name.c_str(), 0777) == 0) {
      // Made just now: a plain folder, no link of anyone's.
      n->exists = true;
      parent_fd.reset(::openat(parent_fd.get(), n->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      parent = n;
      continue;
    }
    const int made_error = errno;
    struct stat st {};
    if (!plain || ::fstatat(parent_fd.get(), n->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (create) return fail(io_error_text(plain ? made_error : EINVAL));
      parent_fd.reset();
      parent = n;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      n->exists = true;
      parent_fd.reset(::openat(parent_fd.get(), n->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (create && parent_fd.get() >= 0) remove_temporary_leftovers_at(parent_fd.get());
      parent = n;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      // A file where a folder should be.
      if (create) return fail(io_error_text(EEXIST));
      parent_fd.reset();
      parent = n;
      continue;
    }
    std::optional<fs::path> real;
    if (links_.contains(st.st_dev, st.st_ino)) {
      // The program's link: only while it stays below the Claude Code folder.
      std::string prefix;
      std::vector<const Node*> up;
      for (const Node* at = n; at != root; at = at->parent) up.push_back(at);
      for (auto it = up.rbegin(); it != up.rend(); ++it) {
        if (!prefix.empty()) prefix += '/';
        prefix += (*it)->name;
      }
      auto resolved = resolve_beneath(root_, prefix, true, made_by_program);
      if (!resolved) return fail(archive_path_too_long_text(entry));
      real = std::move(*resolved);
    } else {
      // The user's link: wherever it points, as the system follows it.
      std::error_code ec;
      fs::path followed = fs::weakly_canonical(real_path(*parent) + "/" + n->name, ec);
      if (!ec) real = std::move(followed);
    }
    if (!real) {
      n->blocked = true;
      return n;
    }
    n->real = real->native();
    parent_size = n->real->size();
    if (create) {
      if (auto made = create_dir_all(*real); !made) return made.take_error();
    }
    parent_fd.reset(::open(real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    n->exists = parent_fd.get() >= 0;
    if (create && n->exists) remove_temporary_leftovers_at(parent_fd.get());
    parent = n;
  }
  return parent;
}

Result<std::optional<fs::path>> FolderResolver::folder(std::string_view relative, bool create) {
  auto known = lookup(relative, create, relative);
  if (!known) return known.take_error();
  if ((*known)->blocked) return std::optional<fs::path>();
  std::string path = real_path(**known);
  if (path.size() >= kMaxPathBytes) return fail(archive_path_too_long_text(relative));
  return std::optional<fs::path>(std::move(path));
}

Result<std::optional<fs::path>> FolderResolver::file(std::string_view relative, bool create, bool* folder_exists) {
  auto text = file_text(relative, create, folder_exists);
  if (!text) return text.take_error();
  if (!*text) return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(**text));
}

Result<std::optional<std::string>> FolderResolver::file_text(std::string_view relative, bool create,
                                                             bool* folder_exists) {
  auto [folder_text, name] = folder_and_name(relative);
  if (name.empty()) return std::optional<std::string>();
  auto known = lookup(folder_text, create, relative);
  if (!known) return known.take_error();
  if ((*known)->blocked) return std::optional<std::string>();
  if (folder_exists) *folder_exists = (*known)->exists;
  std::string out = real_path(**known);
  // As the path object joins: a separator unless the folder ends with one.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  if (out.size() >= kMaxPathBytes) return fail(archive_path_too_long_text(relative));
  return std::optional<std::string>(std::move(out));
}

Result<std::string> final_write_target(const fs::path& root, const MadeLinks& links, std::string_view relative,
                                       std::string target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !links.contains(st.st_dev, st.st_ino)) {
    return target;
  }
  auto resolved = resolve_beneath(root, relative, true,
                                  [&links](dev_t device, ino_t inode) { return links.contains(device, inode); });
  if (!resolved) return fail(archive_path_too_long_text(relative));
  if (!*resolved) {
    return fail("archive entry `" + bytes_to_text_lossy(relative) +
                "` leads out of the Claude Code folder through a link an archive made");
  }
  return (*resolved)->native();
}

}  // namespace tarvo
