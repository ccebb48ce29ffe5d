#include "platform/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/error_text.h"
#include "platform/threads.h"

namespace tarvo {
namespace {

// Items announcing more than this are handed to their worker as soon as they
// begin, and their content follows piece by piece; smaller ones go whole.
constexpr uint64_t kHandWholeUpTo = 64u << 10;
// A handed-over item takes what is left of a block down to this much.
constexpr size_t kSmallestPiece = 16u << 10;
// Items the reader gathers for a worker before handing them over.
constexpr size_t kBatch = 32;

}  // namespace

struct Pipeline::Content::Item {
  size_t sequence = 0;
  size_t worker = 0;
  uint64_t size = 0;
  std::string label;
  Work work;
  // Once handed over, guarded by the worker's lock. Chunks from `taken` on
  // are still to be read.
  std::vector<Chunk> chunks;
  size_t taken = 0;
  bool ended = false;            // no more chunks will come
  std::optional<Error> abandoned;  // cut short by the reader
  bool closed = false;           // the work is done: later chunks are dropped
  // The worker's own: the chunk its last piece points into.
  std::optional<Chunk> held;
};

uint64_t Pipeline::Content::size() const { return item_.size; }

std::string_view Pipeline::Content::label() const { return item_.label; }

Result<bool> Pipeline::Content::next(std::string_view& piece) {
  if (item_.held) {
    pipeline_.release(*item_.held);
    item_.held.reset();
  }
  Worker& worker = *pipeline_.workers_[item_.worker];
  std::unique_lock<std::mutex> hold(worker.lock);
  while (item_.taken == item_.chunks.size() && !item_.ended) {
    worker.idle = true;
    worker.changed.wait(hold);
    worker.idle = false;
  }
  if (item_.taken < item_.chunks.size()) {
    const Chunk chunk = item_.chunks[item_.taken++];
    if (item_.taken == item_.chunks.size()) {
      item_.chunks.clear();
      item_.taken = 0;
    }
    item_.held = chunk;
    piece = std::string_view(pipeline_.at(chunk), chunk.size);
    return true;
  }
  if (item_.abandoned) return *item_.abandoned;
  return false;
}

Result<std::unique_ptr<Pipeline>> Pipeline::start(const Limits& limits) {
  std::unique_ptr<Pipeline> out(new Pipeline());
  const size_t blocks = std::max<size_t>((limits.bytes_in_flight + kBlock - 1) / kBlock, 4);
  out->pool_.reset(new (std::nothrow) char[blocks * kBlock]);
  if (!out->pool_) return fail(io_error_text(ENOMEM));
  out->uses_ = std::vector<std::atomic<uint32_t>>(blocks);
  // Taken from the back: the blocks used last are reused first, still in cache.
  for (size_t i = blocks; i > 0; --i) out->free_blocks_.push_back(static_cast<uint32_t>(i - 1));
  out->items_in_flight_ = std::max<size_t>(limits.items_in_flight, 1);
  const size_t count = std::max<size_t>(limits.workers, 1);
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

Pipeline::~Pipeline() {
  abandon_current(fail("the pipeline was stopped"));
  flush_all();
  stop();
  release_reader_block();
}

void Pipeline::run(Worker& worker) {
  Content::Item* finished = nullptr;
  for (;;) {
    Content::Item* item = nullptr;
    {
      std::unique_lock<std::mutex> hold(worker.lock);
      if (finished) worker.done.push_back(finished);
      while (worker.items.empty()) {
        if (worker.stopping) return;
        worker.idle = true;
        worker.changed.wait(hold);
        worker.idle = false;
      }
      item = worker.items.front();
      worker.items.pop_front();
    }
    run_item(*item);
    finished = item;
    unfinished_.fetch_sub(1);
    if (reader_waiting_) {
      std::lock_guard<std::mutex> hold(room_lock_);
      room_.notify_one();
    }
  }
}

void Pipeline::run_item(Content::Item& item) {
  Content content(*this, item);
  Status done = item.work(content);
  item.work = nullptr;
  Worker& worker = *workers_[item.worker];
  {
    std::lock_guard<std::mutex> hold(worker.lock);
    item.closed = true;
    worker.unread.assign(item.chunks.begin() + static_cast<std::ptrdiff_t>(item.taken), item.chunks.end());
    item.chunks.clear();
    item.taken = 0;
  }
  if (item.held) release(*item.held);
  item.held.reset();
  for (const Chunk& chunk : worker.unread) release(chunk);
  if (!done) {
    std::lock_guard<std::mutex> hold(failure_lock_);
    if (!failure_ || item.sequence < failure_->first) failure_.emplace(item.sequence, done.take_error());
    failed_ = true;
  }
}

void Pipeline::hand_over(Content::Item* item, bool now) {
  auto& pending = pending_[item->worker];
  pending.push_back(item);
  if (now || pending.size() >= kBatch) flush(item->worker);
}

void Pipeline::flush(size_t index) {
  auto& pending = pending_[index];
  if (pending.empty()) return;
  Worker& worker = *workers_[index];
  std::lock_guard<std::mutex> hold(worker.lock);
  for (Content::Item* item : pending) worker.items.push_back(item);
  pending.clear();
  take_done(worker);
  if (worker.idle) worker.changed.notify_one();
}

void Pipeline::take_done(Worker& worker) {
  // One the reader is still feeding is begun again only after it has ended.
  spare_.insert(spare_.end(), worker.done.begin(), worker.done.end());
  worker.done.clear();
}

Pipeline::Content::Item* Pipeline::reusable_item() {
  if (spare_.empty()) {
    for (auto& worker : workers_) {
      std::lock_guard<std::mutex> hold(worker->lock);
      take_done(*worker);
    }
  }
  if (spare_.empty()) return items_.emplace_back(std::make_unique<Content::Item>()).get();
  Content::Item* item = spare_.back();
  spare_.pop_back();
  return item;
}

void Pipeline::flush_all() {
  for (size_t i = 0; i < pending_.size(); ++i) flush(i);
}

void Pipeline::release(const Chunk& chunk) {
  if (uses_[chunk.block].fetch_sub(1) != 1) return;
  std::lock_guard<std::mutex> hold(room_lock_);
  free_blocks_.push_back(chunk.block);
  if (reader_waiting_) room_.notify_one();
}

void Pipeline::release_reader_block() {
  if (!block_) return;
  release(Chunk{*block_, 0, 0});
  block_.reset();
}

void Pipeline::wait_for_room(const std::function<bool()>& ready) {
  // Items still gathered go now: what they hold comes back only once they have run.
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

bool Pipeline::begin(uint64_t key, uint64_t size, Work work, std::string_view label) {
  if (failed_) return false;
  if (unfinished_ >= items_in_flight_) wait_for_room([this] { return unfinished_ < items_in_flight_; });
  Content::Item* item = reusable_item();
  item->sequence = begun_++;
  item->worker = key % workers_.size();
  item->size = size;
  item->label.assign(label);
  item->work = std::move(work);
  item->ended = false;
  item->abandoned.reset();
  item->closed = false;
  ++unfinished_;
  current_ = item;
  current_handed_ = size > kHandWholeUpTo;
  if (current_handed_) hand_over(current_, true);
  return true;
}

std::pair<char*, size_t> Pipeline::space(size_t wanted) {
  wanted = std::clamp<size_t>(wanted, 1, kBlock);
  if (block_) {
    const size_t room = kBlock - offset_;
    if (room >= wanted || (current_handed_ && room >= kSmallestPiece)) {
      return {pool_.get() + size_t{*block_} * kBlock + offset_, room};
    }
    release_reader_block();
  }
  {
    std::lock_guard<std::mutex> hold(room_lock_);
    if (free_blocks_.size() * 2 >= uses_.size()) {
      block_ = free_blocks_.back();
      free_blocks_.pop_back();
    }
  }
  if (!block_) {
    wait_for_room([this] { return !free_blocks_.empty(); });
    std::lock_guard<std::mutex> hold(room_lock_);
    block_ = free_blocks_.back();
    free_blocks_.pop_back();
  }
  uses_[*block_] = 1;  // the reader's own use until it moves on
  offset_ = 0;
  return {pool_.get() + size_t{*block_} * kBlock, kBlock};
}

void Pipeline::commit(size_t bytes) {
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

void Pipeline::end() {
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
  current_ = nullptr;
}

void Pipeline::abandon_current(Error why) {
  if (!current_) return;
  if (current_handed_) {
    std::lock_guard<std::mutex> hold(workers_[current_->worker]->lock);
    current_->abandoned = std::move(why);
  } else {
    current_->abandoned = std::move(why);
  }
  end();
}

Status Pipeline::feed(uint64_t size, const std::function<Result<size_t>(char*, size_t)>& read) {
  uint64_t left = size;
  while (left > 0) {
    auto [room, capacity] = space(static_cast<size_t>(std::min<uint64_t>(left, kBlock)));
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, capacity));
    size_t filled = 0;
    while (filled < wanted) {
      auto n = read(room + filled, wanted - filled);
      if (!n) {
        commit(filled);
        Error error = n.take_error();
        abandon_current(error);
        return error;
      }
      if (*n == 0) break;
      filled += *n;
    }
    commit(filled);
    if (filled < wanted) break;  // the content ended early
    left -= filled;
  }
  end();
  return {};
}

void Pipeline::stop() {
  for (auto& worker : workers_) {
    std::lock_guard<std::mutex> hold(worker->lock);
    worker->stopping = true;
    worker->changed.notify_one();
  }
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

std::optional<std::pair<size_t, Error>> Pipeline::finish() {
  abandon_current(fail("the pipeline was finished"));
  release_reader_block();
  wait_for_room([this] { return unfinished_ == 0; });
  stop();
  std::lock_guard<std::mutex> hold(failure_lock_);
  return failure_;
}

}  // namespace tarvo
