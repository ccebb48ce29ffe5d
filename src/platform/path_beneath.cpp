#include "platform/path_beneath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Linux gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

void push_front_components(std::deque<std::string>& pending, std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t slash = text.find('/', start);
    const size_t end = slash == std::string_view::npos ? text.size() : slash;
    parts.emplace_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(std::move(*it));
}

bool only_dots_left(const std::deque<std::string>& pending) {
  for (const auto& part : pending) {
    if (!part.empty() && part != ".") return false;
  }
  return true;
}

std::optional<std::string> read_link(const fs::path& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

bool path_is_beneath(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<fs::path> resolve_beneath(const fs::path& start, std::string_view relative, bool follow_final,
                                        const std::function<bool(const fs::path&)>& trusted) {
  fs::path root = start;
  std::deque<std::string> pending;
  push_front_components(pending, relative);
  std::vector<std::string> below;  // real components under root, no links among them
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (below.empty()) return std::nullopt;
      below.pop_back();
      continue;
    }
    fs::path next = root;
    for (const auto& component : below) next /= component;
    next /= part;
    struct stat st {};
    const bool is_link = ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (is_link && (follow_final || !only_dots_left(pending))) {
      if (++links > kMaxLinks) return std::nullopt;
      if (trusted && trusted(next)) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(next, ec);
        if (ec) return std::nullopt;
        root = std::move(real);
        below.clear();
        continue;
      }
      auto target = read_link(next);
      if (!target || target->empty()) return std::nullopt;
      if ((*target)[0] == '/') {
        // An absolute target counts only when it names a place below root.
        const fs::path normal = fs::path(*target).lexically_normal();
        if (!path_is_beneath(normal, root)) return std::nullopt;
        below.clear();
        push_front_components(pending, normal.lexically_relative(root).generic_string());
      } else {
        push_front_components(pending, *target);
      }
      continue;
    }
    below.push_back(std::move(part));
  }
  fs::path out = root;
  for (const auto& component : below) out /= component;
  return out;
}

}  // namespace tarvo
