#include "orgs/folder_resolver.h"

#include <cerrno>
#include <vector>

#include "orgs/org_archive.h"
#include "platform/dir_handle.h"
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
// The same for the folders found with one look.
constexpr size_t kMaxKnown = 20000;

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

// An error of the system about the file or folder at `path`.
std::string named(const std::string& path, const std::string& cause) { return bytes_to_text_lossy(path) + ": " + cause; }

// Where a path whose components are all plain ("a/b/c": none empty, none ".")
// splits into its folder and its name; nothing for any other path.
std::optional<size_t> plain_split(std::string_view relative) {
  size_t start = 0;
  size_t last_slash = std::string_view::npos;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == ".") return std::nullopt;
    if (slash == std::string_view::npos) break;
    last_slash = slash;
    start = slash + 1;
  }
  return last_slash;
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

}  // namespace

struct FolderResolver::Node {
  std::string name;
  Node* parent = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Node>> children;
  std::optional<std::string> real;  // where it is, when not below its parent under its name
  bool checked = false;             // looked at on disk
  bool exists = false;              // a folder is there
  bool made = false;                // made by this walk: what is in it, it put there
  bool blocked = false;             // cannot be followed
  bool through_made = false;        // reached through a link an archive made
};

FolderResolver::FolderResolver(fs::path root, const MadeLinks& links, LeftoverSweeper* sweeper)
    : root_(std::move(root)), links_(links), sweeper_(sweeper) {
  reset();
}

FolderResolver::~FolderResolver() = default;

void FolderResolver::reset() {
  tree_ = std::make_unique<Node>();
  tree_->real = root_.native();
  nodes_ = 1;
  known_.clear();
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
      if (auto made = create_dir_all(root_); !made) return fail(named(root_.native(), made.error()));
    }
    root->exists = path_is_dir(root_);
    root->checked = true;
    if (create && root->exists) remove_temporary_leftovers(root_);
  }

  const auto made_by_program = [this](dev_t device, ino_t inode) { return links_.contains(device, inode); };
  const Node* parent = root;
  DirHandle parent_fd;     // of `parent`, once opened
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
    n->made = false;
    n->through_made = parent->through_made;
    if (!parent->exists) {
      // Nothing is inside a folder that is not there.
      parent = n;
      continue;
    }
    if (!parent_fd.valid()) {
      const std::string path = real_path(*parent);
      parent_size = path.size();
      parent_fd = DirHandle::open(path);
    }
    if (!parent_fd.valid()) {
      if (create) return fail(named(real_path(*parent), last_io_error_text()));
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
    // In a folder this walk made, a folder is new: it is made at once. Most
    // others are there already (a sync again), so those are looked at first.
    std::optional<DirHandle::Child> child;
    if (plain && (!create || !parent->made)) child = parent_fd.child(n->name);
    const int made_error = create && plain && !child ? parent_fd.make_child(n->name) : EINVAL;
    if (create && plain && !child && made_error == 0) {
      // Made just now: a plain folder, no link of anyone's.
      n->exists = true;
      n->made = true;
      parent_fd = parent_fd.open_child(n->name);
      parent = n;
      continue;
    }
    // Made by someone else between the look and the making.
    if (plain && !child && create) child = parent_fd.child(n->name);
    if (!child) {
      if (create) return fail(named(real_path(*n), io_error_text(plain ? made_error : EINVAL)));
      parent_fd.reset();
      parent = n;
      continue;
    }
    if (child->kind == DirHandle::Child::Kind::folder) {
      n->exists = true;
      parent_fd = parent_fd.open_child(n->name);
      if (create && parent_fd.valid()) {
        if (sweeper_) {
          sweeper_->sweep(parent_fd.native(), child->device, child->inode);
        } else {
          remove_temporary_leftovers_at(parent_fd.native());
        }
      }
      parent = n;
      continue;
    }
    if (child->kind != DirHandle::Child::Kind::link) {
      // A file where a folder should be.
      if (create) return fail(named(real_path(*n), io_error_text(EEXIST)));
      parent_fd.reset();
      parent = n;
      continue;
    }
    std::optional<fs::path> real;
    if (n->through_made || links_.contains(child->device, child->inode)) {
      // The program's link, or any link past one: only while it stays below
      // the Claude Code folder.
      n->through_made = true;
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
      if (auto made = create_dir_all(*real); !made) return fail(named(real->native(), made.error()));
    }
    parent_fd = DirHandle::open(real->native());
    n->exists = parent_fd.valid();
    if (create && n->exists) remove_temporary_leftovers_at(parent_fd.native());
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
  auto text = file_text(relative, create, folder_exists, nullptr);
  if (!text) return text.take_error();
  if (!*text) return std::optional<fs::path>();
  return std::optional<fs::path>(std::move(**text));
}

Result<std::optional<std::string>> FolderResolver::file_text(std::string_view relative, bool create,
                                                             bool* folder_exists, bool* folder_made) {
  const auto split = plain_split(relative);
  if (split && *split != std::string_view::npos) {
    const auto found = known_.find(relative.substr(0, *split));
    // A folder found missing may be made by a walk that makes folders.
    if (found != known_.end() && (found->second.node->exists || !create)) {
      if (folder_exists) *folder_exists = found->second.node->exists;
      if (folder_made) *folder_made = found->second.node->made;
      const std::string_view name = relative.substr(*split + 1);
      std::string out;
      out.reserve(found->second.real.size() + 1 + name.size());
      out += found->second.real;
      if (!out.empty() && out.back() != '/') out += '/';
      out += name;
      if (out.size() >= kMaxPathBytes) return fail(archive_path_too_long_text(relative));
      return std::optional<std::string>(std::move(out));
    }
  }
  auto [folder_text, name] = folder_and_name(relative);
  if (name.empty()) return std::optional<std::string>();
  auto known = lookup(folder_text, create, relative);
  if (!known) return known.take_error();
  if ((*known)->blocked) return std::optional<std::string>();
  if (folder_exists) *folder_exists = (*known)->exists;
  if (folder_made) *folder_made = (*known)->made;
  std::string out = real_path(**known);
  // What a folder was found to be holds for this walk, as in the tree: the
  // next file in it takes the short way. Only plain paths are looked for, so
  // only they are kept.
  if (split && *split != std::string_view::npos) {
    if (known_.size() >= kMaxKnown) known_.clear();
    known_.insert_or_assign(folder_text, Known{*known, out});
  }
  // As the path object joins: a separator unless the folder ends with one.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  if (out.size() >= kMaxPathBytes) return fail(archive_path_too_long_text(relative));
  return std::optional<std::string>(std::move(out));
}

namespace {

std::string leads_out_text(std::string_view relative) {
  return "archive entry `" + bytes_to_text_lossy(relative) +
         "` leads out of the Claude Code folder through a link an archive made";
}

}  // namespace

Result<PlaceBeneath> write_place(int root_fd, const fs::path& root, const MadeLinks& links, std::string_view relative,
                                 const std::string& shown) {
  auto place = open_beneath(root_fd, root, relative, BeneathOptions{},
                            [&links](dev_t device, ino_t inode) { return links.contains(device, inode); });
  if (!place) return fail(shown + ": " + place.error());
  if (!*place) return fail(leads_out_text(relative));
  return std::move(**place);
}

Result<PlaceBeneath> write_folder_place(int root_fd, const fs::path& root, const MadeLinks& links,
                                        std::string_view relative, const std::string& shown) {
  const size_t slash = relative.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view(".") : relative.substr(0, slash);
  auto place = open_beneath(root_fd, root, folder, BeneathOptions{.whole_folder = true},
                            [&links](dev_t device, ino_t inode) { return links.contains(device, inode); });
  if (!place) return fail(shown + ": " + place.error());
  if (!*place) return fail(leads_out_text(relative));
  return std::move(**place);
}

Result<std::string> final_write_target(const fs::path& root, const MadeLinks& links, std::string_view relative,
                                       std::string target) {
  if (links.link_at(target) != MadeLinks::Link::made) return target;
  auto resolved = resolve_beneath(root, relative, true,
                                  [&links](dev_t device, ino_t inode) { return links.contains(device, inode); });
  if (!resolved) return fail(archive_path_too_long_text(relative));
  if (!*resolved) {
    return fail(leads_out_text(relative));
  }
  return (*resolved)->native();
}

}  // namespace tarvo
