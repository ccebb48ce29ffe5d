#include "orgs/entry_workers.h"

#include <sys/mman.h>

#include <algorithm>

#include "platform/error_text.h"
#include "platform/threads.h"

namespace tarvo {
namespace {

constexpr size_t kBlock = 128u << 10;
// Entries larger than this are handed to their worker as soon as they begin,
// and their content follows piece by piece; smaller ones are handed whole.
constexpr uint64_t kHandWholeUpTo = 64u << 10;
// A handed-over entry takes what is left of a block down to this much.
constexpr size_t kSmallestPiece = 16u << 10;
// Tasks begun and not yet finished; each holds a little bookkeeping.
constexpr size_t kMaxUnfinished = 4096;
// Tasks the reader gathers for a worker before handing them over.
constexpr size_t kBatch = 32;

}  // namespace

struct EntryContent::Task {
  size_t sequence = 0;
  size_t worker = 0;
  EntryWorkers::Work work;
  // Once handed over, guarded by the worker's lock.
  // Chunks from `taken` on are still to be read (a deque would allocate
  // even while empty, for every task).
  std::vector<EntryWorkers::Chunk> chunks;
  size_t taken = 0;
  bool ended = false;      // no more chunks will come
  bool abandoned = false;  // cut short by the reader
  bool closed = false;     // the worker is done: later chunks are dropped
  // The worker's own.
  std::optional<EntryWorkers::Chunk> held;
};

Result<bool> EntryContent::next(std::string_view& piece) {
  if (task_.held) {
    workers_.release(*task_.held);
    task_.held.reset();
  }
  EntryWorkers::Worker& worker = *workers_.workers_[task_.worker];
  std::unique_lock<std::mutex> hold(worker.lock);
  while (task_.taken == task_.chunks.size() && !task_.ended) {
    worker.idle = true;
    worker.changed.wait(hold);
    worker.idle = false;
  }
  if (task_.taken < task_.chunks.size()) {
    const EntryWorkers::Chunk chunk = task_.chunks[task_.taken++];
    if (task_.taken == task_.chunks.size()) {
      task_.chunks.clear();
      task_.taken = 0;
    }
    task_.held = chunk;
    piece = std::string_view(workers_.pool_ + size_t{chunk.block} * kBlock + chunk.offset, chunk.size);
    return true;
  }
  if (task_.abandoned) return fail("archive entry cut short");
  return false;
}

Result<std::unique_ptr<EntryWorkers>> EntryWorkers::start(size_t threads, size_t buffer_bytes) {
  std::unique_ptr<EntryWorkers> out(new EntryWorkers());
  const size_t blocks = std::max<size_t>(buffer_bytes / kBlock, 4);
  // Mapped on its own, so that it goes back to the system whole at the end.
  void* pool = ::mmap(nullptr, blocks * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pool == MAP_FAILED) return fail(last_io_error_text());
  out->pool_ = static_cast<char*>(pool);
  out->pool_size_ = blocks * kBlock;
  out->uses_ = std::vector<std::atomic<uint32_t>>(blocks);
  // Taken from the back: the blocks used last are reused first.
  for (size_t i = blocks; i > 0; --i) out->free_blocks_.push_back(static_cast<uint32_t>(i - 1));
  const size_t count = std::max<size_t>(threads, 1);
  for (size_t i = 0; i < count; ++i) out->workers_.push_back(std::make_unique<Worker>());
  out->pending_.resize(count);
  for (auto& worker : out->workers_) {
    auto started = start_thread([self = out.get(), w = worker.get()] { self->run(*w); });
    // The workers already started are stopped and joined with `out`.
    if (!started) return started.take_error();
    worker->thread = std::move(*started);
  }
  return out;
}

EntryWorkers::~EntryWorkers() {
  abandon_current();
  flush_all();
  stop();
  release_current_block();
  if (pool_) ::munmap(pool_, pool_size_);
}

void EntryWorkers::run(Worker& worker) {
  for (;;) {
    std::shared_ptr<EntryContent::Task> task;
    {
      std::unique_lock<std::mutex> hold(worker.lock);
      while (worker.tasks.empty()) {
        if (worker.stopping) return;
        worker.idle = true;
        worker.changed.wait(hold);
        worker.idle = false;
      }
      task = std::move(worker.tasks.front());
      worker.tasks.pop_front();
    }
    EntryContent content(*this, *task);
    Status done = task->work(content);
    std::vector<Chunk> left;
    size_t taken = 0;
    {
      std::lock_guard<std::mutex> hold(worker.lock);
      task->closed = true;
      left.swap(task->chunks);
      taken = task->taken;
    }
    if (task->held) release(*task->held);
    task->held.reset();
    for (size_t i = taken; i < left.size(); ++i) release(left[i]);
    if (!done) {
      std::lock_guard<std::mutex> hold(failure_lock_);
      if (!failure_ || task->sequence < failure_->first) failure_.emplace(task->sequence, done.take_error());
      failed_ = true;
    }
    task.reset();
    unfinished_.fetch_sub(1);
    if (reader_waiting_) {
      std::lock_guard<std::mutex> hold(room_lock_);
      room_.notify_one();
    }
  }
}

void EntryWorkers::hand_over(const std::shared_ptr<EntryContent::Task>& task, bool now) {
  auto& pending = pending_[task->worker];
  pending.push_back(task);
  if (now || pending.size() >= kBatch) flush(task->worker);
}

void EntryWorkers::flush(size_t index) {
  auto& pending = pending_[index];
  if (pending.empty()) return;
  Worker& worker = *workers_[index];
  std::lock_guard<std::mutex> hold(worker.lock);
  for (auto& task : pending) worker.tasks.push_back(std::move(task));
  pending.clear();
  if (worker.idle) worker.changed.notify_one();
}

void EntryWorkers::flush_all() {
  for (size_t i = 0; i < pending_.size(); ++i) flush(i);
}

void EntryWorkers::release(const Chunk& chunk) {
  if (uses_[chunk.block].fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> hold(room_lock_);
  free_blocks_.push_back(chunk.block);
  if (reader_waiting_) room_.notify_one();
}

void EntryWorkers::release_current_block() {
  if (!block_) return;
  release(Chunk{*block_, 0, 0});
  block_.reset();
}

void EntryWorkers::wait_for_reader_room(const std::function<bool()>& ready) {
  flush_all();
  std::unique_lock<std::mutex> hold(room_lock_);
  while (!ready()) {
    reader_waiting_ = true;
    // A worker that finished between the check and here sees the flag, or
    // the check below sees its work.
    if (ready()) break;
    room_.wait(hold);
  }
  reader_waiting_ = false;
}

bool EntryWorkers::begin(size_t sequence, size_t route, uint64_t size, Work work) {
  if (failed_) return false;
  if (unfinished_ >= kMaxUnfinished) wait_for_reader_room([this] { return unfinished_ < kMaxUnfinished; });
  auto task = std::make_shared<EntryContent::Task>();
  task->sequence = sequence;
  task->worker = route % workers_.size();
  task->work = std::move(work);
  ++unfinished_;
  current_ = std::move(task);
  current_handed_ = size > kHandWholeUpTo;
  if (current_handed_) hand_over(current_, true);
  return true;
}

std::pair<char*, size_t> EntryWorkers::space(size_t wanted) {
  wanted = std::clamp<size_t>(wanted, 1, kBlock);
  if (block_) {
    const size_t room = kBlock - offset_;
    if (room >= wanted || (current_handed_ && room >= kSmallestPiece)) {
      return {pool_ + size_t{*block_} * kBlock + offset_, room};
    }
    release_current_block();
  }
  std::unique_lock<std::mutex> hold(room_lock_);
  if (free_blocks_.size() * 2 < uses_.size()) {
    // Tasks still gathered go now: the blocks they hold come back only once
    // they have run.
    hold.unlock();
    flush_all();
    hold.lock();
  }
  while (free_blocks_.empty()) {
    reader_waiting_ = true;
    room_.wait(hold);
  }
  reader_waiting_ = false;
  block_ = free_blocks_.back();
  free_blocks_.pop_back();
  hold.unlock();
  uses_[*block_] = 1;  // the reader's own use until it moves on
  offset_ = 0;
  return {pool_ + size_t{*block_} * kBlock, kBlock};
}

void EntryWorkers::commit(size_t bytes) {
  if (bytes == 0) return;
  const Chunk chunk{*block_, static_cast<uint32_t>(offset_), static_cast<uint32_t>(bytes)};
  uses_[chunk.block].fetch_add(1);
  // Pieces start on a cache line of their own.
  offset_ = std::min(kBlock, (offset_ + bytes + 63) & ~size_t{63});
  if (!current_handed_) {
    current_->chunks.push_back(chunk);
    return;
  }
  Worker& worker = *workers_[current_->worker];
  {
    std::lock_guard<std::mutex> hold(worker.lock);
    if (!current_->closed) {
      current_->chunks.push_back(chunk);
      if (worker.idle) worker.changed.notify_one();
      return;
    }
  }
  release(chunk);
}

void EntryWorkers::end() {
  if (!current_) return;
  if (current_handed_) {
    Worker& worker = *workers_[current_->worker];
    std::lock_guard<std::mutex> hold(worker.lock);
    current_->ended = true;
    if (worker.idle) worker.changed.notify_one();
  } else {
    current_->ended = true;
    hand_over(current_, false);
  }
  current_.reset();
}

void EntryWorkers::abandon_current() {
  if (!current_) return;
  if (current_handed_) {
    Worker& worker = *workers_[current_->worker];
    std::lock_guard<std::mutex> hold(worker.lock);
    current_->abandoned = true;
  } else {
    current_->abandoned = true;
  }
  end();
}

void EntryWorkers::stop() {
  for (auto& worker : workers_) {
    std::lock_guard<std::mutex> hold(worker->lock);
    worker->stopping = true;
    worker->changed.notify_one();
  }
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

std::optional<std::pair<size_t, Error>> EntryWorkers::finish() {
  abandon_current();
  release_current_block();
  wait_for_reader_room([this] { return unfinished_ == 0; });
  stop();
  std::lock_guard<std::mutex> hold(failure_lock_);
  return failure_;
}

// Reads the reader's current entry into the pool, piece by piece.
Status feed_entry_content(TarGzReader& reader, const TarEntry& entry, EntryWorkers& workers) {
  uint64_t left = entry.size;
  while (left > 0) {
    auto [room, size] = workers.space(static_cast<size_t>(std::min<uint64_t>(left, kBlock)));
    size_t filled = 0;
    while (filled < size) {
      auto n = reader.read(room + filled, size - filled);
      if (!n) return n.take_error();
      if (*n == 0) break;
      filled += *n;
    }
    workers.commit(filled);
    if (filled < size) return {};  // the entry's content ended
    left -= std::min<uint64_t>(left, filled);
  }
  return {};
}

size_t entry_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores == 0 ? 2 : cores / 2, 2, 4);
}

}  // namespace tarvo
