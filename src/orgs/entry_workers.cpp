#include "orgs/entry_workers.h"

#include <malloc.h>

#include <algorithm>

namespace tarvo {
namespace {

constexpr size_t kPiece = 256u << 10;

}  // namespace

struct EntryContent::Task {
  size_t sequence = 0;
  std::string key;
  EntryWorkers::Work work;
  std::deque<std::string> pieces;
  bool ended = false;
  bool abandoned = false;  // by the reader (cut short) or the worker (failed)
};

Result<bool> EntryContent::next(std::string& piece) {
  std::unique_lock<std::mutex> hold(workers_.lock_);
  workers_.changed_.wait(hold, [&] { return !task_.pieces.empty() || task_.ended; });
  if (!task_.pieces.empty()) {
    piece = std::move(task_.pieces.front());
    task_.pieces.pop_front();
    workers_.queued_ -= piece.size();
    workers_.changed_.notify_all();
    return true;
  }
  if (task_.abandoned) return fail("archive entry cut short");
  return false;
}

EntryWorkers::EntryWorkers(size_t threads, size_t queued_bytes) : capacity_(queued_bytes) {
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { run(); });
}

EntryWorkers::~EntryWorkers() {
  abandon_current();
  stop();
}

void EntryWorkers::run() {
  for (;;) {
    std::shared_ptr<EntryContent::Task> task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    EntryContent content(*this, *task);
    Status done = task->work(content);
    std::lock_guard<std::mutex> hold(lock_);
    if (!done) {
      // Whatever the reader still feeds this task is dropped.
      task->abandoned = true;
      if (!failure_ || task->sequence < failure_->first) failure_.emplace(task->sequence, done.take_error());
    }
    for (const auto& piece : task->pieces) queued_ -= piece.size();
    task->pieces.clear();
    running_keys_.erase(task->key);
    --unfinished_;
    changed_.notify_all();
  }
}

bool EntryWorkers::begin(size_t sequence, std::string key, Work work) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return failure_.has_value() || !running_keys_.count(key); });
  if (failure_) return false;
  auto task = std::make_shared<EntryContent::Task>();
  task->sequence = sequence;
  task->key = key;
  task->work = std::move(work);
  running_keys_.insert(std::move(key));
  ++unfinished_;
  current_ = task;
  waiting_.push_back(std::move(task));
  changed_.notify_all();
  return true;
}

void EntryWorkers::feed(std::string piece) {
  if (piece.empty()) return;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return current_->abandoned || queued_ == 0 || queued_ + piece.size() <= capacity_; });
  if (current_->abandoned) return;
  queued_ += piece.size();
  current_->pieces.push_back(std::move(piece));
  changed_.notify_all();
}

void EntryWorkers::end() {
  std::lock_guard<std::mutex> hold(lock_);
  current_->ended = true;
  current_.reset();
  changed_.notify_all();
}

void EntryWorkers::abandon_current() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!current_) return;
  current_->abandoned = true;
  current_->ended = true;
  current_.reset();
  changed_.notify_all();
}

void EntryWorkers::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::optional<std::pair<size_t, Error>> EntryWorkers::finish() {
  abandon_current();
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return unfinished_ == 0; });
  }
  stop();
  return failure_;
}

// Feeds the reader's current entry to the task begun for it, piece by piece.
Status feed_entry_content(TarGzReader& reader, const TarEntry& entry, EntryWorkers& workers) {
  uint64_t left = entry.size;
  for (;;) {
    std::string piece(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(left, 1), kPiece)), '\0');
    size_t filled = 0;
    while (filled < piece.size()) {
      auto n = reader.read(piece.data() + filled, piece.size() - filled);
      if (!n) return n.take_error();
      if (*n == 0) break;
      filled += *n;
    }
    piece.resize(filled);
    if (filled == 0) return {};
    left -= std::min<uint64_t>(left, filled);
    workers.feed(std::move(piece));
  }
}

GiveBackMemory::~GiveBackMemory() { ::malloc_trim(0); }

size_t entry_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores == 0 ? 2 : cores / 2, 2, 4);
}

}  // namespace tarvo
