#include "orgs/archive_walk.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "orgs/org_archive.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {
namespace {

// Content in flight between the reader and the workers.
constexpr size_t kContentInFlight = 4u << 20;

// As many workers as cores, within bounds, though the reader and the gzip
// decoder keep two more threads busy: a worker spends most of its time
// waiting in the file system, where more of them at once get more done.
size_t worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores == 0 ? 2 : cores, 2, 8);
}

}  // namespace

Status walk_archive_files(ByteSource& body, FolderResolver& paths, ArchiveWalk walk,
                          const BeginArchiveFile& begin_file) {
  const bool writing = walk == ArchiveWalk::writing;
  size_t begun = 0;
  std::optional<std::pair<size_t, Error>> failure;
  auto stop = [&](Error error) { failure.emplace(begun, std::move(error)); };
  {
    auto started = Pipeline::start({.workers = worker_count(), .bytes_in_flight = kContentInFlight});
    if (!started) return started.take_error();
    Pipeline& pipeline = **started;
    TarGzReader reader(body);
    const auto read = [&reader](char* out, size_t size) { return reader.read(out, size); };
    for (;;) {
      auto next = reader.next();
      if (!next) {
        stop(next.take_error());
        break;
      }
      if (!*next) break;
      const TarEntry& entry = **next;
      if (!writing && entry.is_directory()) continue;
      auto path = entry_path_text(entry);
      if (!path) {
        stop(path.take_error());
        break;
      }
      if (!*path) continue;
      if (entry.is_directory()) {
        if (auto made = paths.folder(**path, true); !made) {
          stop(made.take_error());
          break;
        }
        continue;
      }
      // Links and special entries count as files holding their stored data.
      ArchiveFile file;
      auto target = paths.file_text(**path, writing, &file.folder_exists, &file.folder_made);
      if (!target) {
        stop(target.take_error());
        break;
      }
      if (!*target) continue;
      file.path = std::move(**path);
      file.target = std::move(**target);
      file.size = entry.size;
      ArchiveTask task = begin_file(file, begun);
      if (!pipeline.begin(task.key, entry.size, std::move(task.work), file.target)) break;
      ++begun;
      if (auto fed = pipeline.feed(entry.size, read); !fed) {
        // The reader's error, not the cut-short task's, is the answer.
        failure.emplace(begun - 1, fed.take_error());
        break;
      }
    }
    auto done = pipeline.finish();
    if (done && (!failure || done->first < failure->first)) failure = std::move(done);
  }
  if (failure) return std::move(failure->second);
  return {};
}

}  // namespace tarvo
