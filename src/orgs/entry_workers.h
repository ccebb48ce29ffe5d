// Archive entries handed from the thread that reads the archive to worker
// threads that write or hash them, so that inflating, hashing and writing
// overlap. The reader begins a task per entry and reads its content straight
// into a fixed pool of buffer blocks; a worker runs the task on those bytes.
// Small entries are handed over whole, large ones piece by piece as they are
// read. The pool is the only content in flight, so memory does not grow with
// an entry or an archive, and the number of tasks waiting is bounded as well.
//
// Each task goes to one worker chosen by its route; a worker runs its tasks in
// the order they were begun, so tasks with the same route never run at once
// and the later one runs last (the last entry for a file wins).
//
// The reader side (begin, space, commit, end, abandon_current, finish)
// belongs to one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/give_back_memory.h"
#include "platform/result.h"
#include "platform/tar_gz_reader.h"

namespace tarvo {

class EntryWorkers;

// The content of one task as a worker sees it.
class EntryContent {
 public:
  // The next piece, valid until the next call; false at the end. An error
  // when the reader gave up on the entry (its content will not arrive whole).
  Result<bool> next(std::string_view& piece);

  struct Task;

 private:
  friend class EntryWorkers;
  EntryContent(EntryWorkers& workers, Task& task) : workers_(workers), task_(task) {}
  EntryWorkers& workers_;
  Task& task_;
};

class EntryWorkers {
 public:
  using Work = std::function<Status(EntryContent&)>;

  // `threads` workers; content in flight is held in about `buffer_bytes`.
  // Errors: the system's text when the pool or a thread cannot be had.
  static Result<std::unique_ptr<EntryWorkers>> start(size_t threads, size_t buffer_bytes);
  ~EntryWorkers();  // abandons what is left and joins
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  // Starts task number `sequence` (ascending) for an entry announcing `size`
  // bytes; the previous task must have ended. False once some task has failed:
  // the reader should stop.
  bool begin(size_t sequence, size_t route, uint64_t size, Work work);
  // Room for up to `wanted` bytes of the current task's content (at least one
  // byte); waits while the pool is full. Fill some of it, then commit.
  std::pair<char*, size_t> space(size_t wanted);
  void commit(size_t bytes);
  void end();
  // Ends a task that was begun and fed in part: its worker sees an error.
  void abandon_current();

  // Waits for every task. The failure of the task with the lowest sequence,
  // with that sequence.
  std::optional<std::pair<size_t, Error>> finish();

  // A piece of content: bytes of one block of the pool.
  struct Chunk {
    uint32_t block;
    uint32_t offset;
    uint32_t size;
  };

 private:
  friend class EntryContent;
  EntryWorkers() = default;
  struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<EntryContent::Task>> tasks;
    bool idle = false;  // waiting for a task or for content
    bool stopping = false;
    std::thread thread;
  };

  void run(Worker& worker);
  // Tasks are handed over in batches, to wake a waiting worker once for many.
  void hand_over(const std::shared_ptr<EntryContent::Task>& task, bool now);
  void flush(size_t worker);
  void flush_all();
  void release(const Chunk& chunk);
  void release_current_block();
  void wait_for_reader_room(const std::function<bool()>& ready);
  void stop();

  // The pool: blocks of fixed size, each counted by the chunks that use it
  // (and by the reader while it fills it).
  char* pool_ = nullptr;
  size_t pool_size_ = 0;
  std::vector<std::atomic<uint32_t>> uses_;
  std::vector<uint32_t> free_blocks_;  // under room_lock_
  std::optional<uint32_t> block_;      // the reader's
  size_t offset_ = 0;

  std::mutex room_lock_;
  std::condition_variable room_;
  std::atomic<bool> reader_waiting_{false};
  std::atomic<size_t> unfinished_{0};

  std::shared_ptr<EntryContent::Task> current_;
  bool current_handed_ = false;
  size_t routes_ = 0;

  std::atomic<bool> failed_{false};
  std::mutex failure_lock_;
  std::optional<std::pair<size_t, Error>> failure_;

  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::vector<std::shared_ptr<EntryContent::Task>>> pending_;  // the reader's, per worker
};

// Feeds the reader's current entry to the task just begun for it; the
// reader's error when its content cannot be read.
Status feed_entry_content(TarGzReader& reader, const TarEntry& entry, EntryWorkers& workers);

// How many workers a command uses: the machine's cores, within bounds.
size_t entry_worker_count();

}  // namespace tarvo
