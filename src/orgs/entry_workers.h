// Archive entries handed from the thread that reads the archive to worker
// threads that write or hash them, so that inflating, hashing and writing
// overlap. The reader begins a task per entry and feeds its content piece by
// piece; a worker runs the task as the pieces arrive. Content queued across all
// tasks is bounded, so memory does not grow with an entry or an archive.
// Tasks with the same key never run at once, and a later one starts only after
// the earlier one has finished, so the last entry for a file wins.
//
// The reader side (begin, feed, end, finish) belongs to one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

// The content of one task as a worker sees it.
class EntryContent {
 public:
  // The next piece; false at the end. An error when the reader gave up on the
  // entry (its content will not arrive whole).
  Result<bool> next(std::string& piece);

 private:
  friend class EntryWorkers;
  struct Task;
  EntryContent(class EntryWorkers& workers, Task& task) : workers_(workers), task_(task) {}
  EntryWorkers& workers_;
  Task& task_;
};

class EntryWorkers {
 public:
  using Work = std::function<Status(EntryContent&)>;

  // `threads` workers; at most `queued_bytes` of content waiting (one piece
  // larger than that still passes alone).
  EntryWorkers(size_t threads, size_t queued_bytes);
  ~EntryWorkers();  // abandons what is left and joins
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  // Starts task number `sequence` (ascending); the previous task must have
  // ended. False once some task has failed: the reader should stop.
  bool begin(size_t sequence, std::string key, Work work);
  void feed(std::string piece);
  void end();
  // Ends a task that was begun and fed in part: its worker sees an error.
  void abandon_current();

  // Waits for every task. The failure of the task with the lowest sequence,
  // with that sequence.
  std::optional<std::pair<size_t, Error>> finish();

 private:
  friend class EntryContent;
  void run();
  void stop();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<EntryContent::Task>> waiting_;
  std::shared_ptr<EntryContent::Task> current_;
  std::unordered_set<std::string> running_keys_;
  size_t unfinished_ = 0;
  size_t queued_ = 0;
  const size_t capacity_;
  bool stopping_ = false;
  std::optional<std::pair<size_t, Error>> failure_;
  std::vector<std::thread> threads_;
};

// Feeds the reader's current entry, piece by piece, to the task just begun
// for it; the reader's error when its content cannot be read.
Status feed_entry_content(TarGzReader& reader, const TarEntry& entry, EntryWorkers& workers);

// Hands the memory a command took back to the system when it ends (the
// workers' allocator arenas keep freed memory otherwise).
struct GiveBackMemory {
  GiveBackMemory() = default;
  GiveBackMemory(const GiveBackMemory&) = delete;
  GiveBackMemory& operator=(const GiveBackMemory&) = delete;
  ~GiveBackMemory();
};

// How many workers a command uses: the machine's cores, within bounds.
size_t entry_worker_count();

}  // namespace tarvo
