#include "platform/walks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace tarvo {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// "." and "..", and the temporary files of writes under way (or cut short),
// which are no one's content.
bool is_passed_over(const char* name) {
  return (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) ||
         is_temporary_file_name(name);
}

void walk_into(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out) {
  DirHandle handle(::opendir(dir.c_str()));
  if (!handle) return;  // unreadable folder: skipped
  while (dirent* entry = ::readdir(handle.get())) {
    if (is_passed_over(entry->d_name)) continue;
    std::filesystem::path child = dir / entry->d_name;
    if (path_is_file(child)) {
      out.push_back(std::move(child));
      continue;
    }
    // Descend real folders only; symlink_status does not follow links.
    std::error_code ec;
    if (std::filesystem::symlink_status(child, ec).type() == std::filesystem::file_type::directory) {
      walk_into(child, out);
    }
  }
}

// Whether the entry is a folder (`want_dir`) or a regular file once links are
// followed; the entry's own type spares a stat unless it is a link or unknown.
bool entry_is(int dir_fd, unsigned char type, const char* name, bool want_dir) {
  if (type != DT_LNK && type != DT_UNKNOWN) return type == (want_dir ? DT_DIR : DT_REG);
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, 0) != 0) return false;
  return want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Calls `each(type, name)` for every entry of the open folder, "." and ".."
// included. A read error ends the listing early, as readdir's does.
template <class Each>
void each_entry(int fd, Each each) {
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      each(entry->d_type, entry->d_name);
      at += entry->d_reclen;
    }
  }
}

// dir_file_names of the folder `name` inside the open folder `parent_fd`.
Result<std::vector<std::string>> file_names_at(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  std::vector<std::string> names;
  each_entry(fd, [&](unsigned char type, const char* entry) {
    if (!is_passed_over(entry) && entry_is(fd, type, entry, false)) names.push_back(path_to_text_lossy(entry));
  });
  ::close(fd);
  return names;
}

// Folders listed per thread at least: fewer are not worth a thread.
constexpr size_t kFoldersPerThread = 256;
constexpr size_t kMaxThreads = 4;

}  // namespace

std::vector<std::filesystem::path> walk_regular_files(const std::filesystem::path& start) {
  std::vector<std::filesystem::path> out;
  if (path_is_file(start)) {
    out.push_back(start);
    return out;
  }
  walk_into(start, out);
  return out;
}

Result<std::vector<std::string>> dir_file_names(const std::filesystem::path& dir) {
  DirHandle handle(::opendir(dir.c_str()));
  if (!handle) return fail(last_io_error_text());
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(handle.get())) {
    if (is_passed_over(entry->d_name)) continue;
    if (path_is_file(dir / entry->d_name)) names.push_back(path_to_text_lossy(entry->d_name));
  }
  return names;
}

Result<std::vector<FolderFileNames>> subfolder_file_names(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  std::vector<std::string> folders;
  each_entry(fd, [&](unsigned char type, const char* name) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
    if (entry_is(fd, type, name, true)) folders.emplace_back(name);
  });
  std::sort(folders.begin(), folders.end());

  // Each folder costs a few system calls and little else: a large folder of
  // folders is listed by a few threads, each taking one stretch of the order.
  std::vector<Result<std::vector<std::string>>> files(folders.size(), std::vector<std::string>{});
  const auto list = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) files[i] = file_names_at(fd, folders[i].c_str());
  };
  const size_t threads =
      std::min({kMaxThreads, std::max<size_t>(1, std::thread::hardware_concurrency()),
                folders.size() / kFoldersPerThread + 1});
  if (threads <= 1) {
    list(0, folders.size());
  } else {
    std::vector<Thread> helpers;
    helpers.reserve(threads - 1);
    const size_t stretch = (folders.size() + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      const size_t from = std::min(folders.size(), t * stretch), to = std::min(folders.size(), (t + 1) * stretch);
      auto helper = start_thread([&list, from, to] { list(from, to); });
      if (helper) {
        helpers.push_back(std::move(*helper));
      } else {
        list(from, to);  // no thread to be had: this one lists that stretch too
      }
    }
    list(0, std::min(folders.size(), stretch));
    for (auto& helper : helpers) helper.join();
  }
  ::close(fd);

  std::vector<FolderFileNames> out;
  out.reserve(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!files[i]) return files[i].take_error();
    out.push_back({std::move(folders[i]), std::move(files[i]).value()});
  }
  return out;
}

}  // namespace tarvo
