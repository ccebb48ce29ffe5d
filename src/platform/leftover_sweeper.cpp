/*
 * Hands folders from the caller to one background thread through a queue of duplicated
 * descriptors; the thread clears each folder's temporary leftovers. A folder stays pending, known
 * by device and inode, from queueing until its sweep has ended, and waiters sleep on that. Where
 * the thread or the queue cannot take a folder, sweep() clears it before returning.
 */
#include "platform/leftover_sweeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_replace.h"

namespace tarvo {

LeftoverSweeper::LeftoverSweeper() {
  if (auto started = start_thread([this] { run(); })) thread_ = std::move(*started);
}

LeftoverSweeper::~LeftoverSweeper() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LeftoverSweeper::sweep(int folder_fd, dev_t device, ino_t inode) {
  const int own = thread_.joinable() ? ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0) : -1;
  bool queued = false;
  bool wake = false;
  if (own >= 0) {
    std::lock_guard hold(lock_);
    if (queued_.size() < kMaxQueued) {
      queued_.push_back({own, {device, inode}});
      // Counted, not just marked: a folder queued twice stands at 2, and at 1 after its first
      // sweep, so its waiters sleep until the second has ended.
      ++pending_[{device, inode}];
      ++pending_count_;
      queued = true;
      wake = sweeper_idle_;
    }
  }
  if (!queued) {
    if (own >= 0) ::close(own);
    remove_temporary_leftovers_at(folder_fd);
    return;
  }
  // Waking costs a system call: only a sweeper that is asleep is woken.
  if (wake) work_.notify_one();
}

void LeftoverSweeper::wait_until_swept(int folder_fd) {
  if (pending_count_.load(std::memory_order_acquire) == 0) return;
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0) return;
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  std::unique_lock hold(lock_);
  ++waiting_;
  swept_.wait(hold, [&] { return !pending_.contains(id); });
  --waiting_;
}

void LeftoverSweeper::finish() {
  std::unique_lock hold(lock_);
  ++waiting_;
  swept_.wait(hold, [&] { return pending_.empty(); });
  --waiting_;
}

void LeftoverSweeper::run() {
  std::unique_lock hold(lock_);
  for (;;) {
    sweeper_idle_ = true;
    work_.wait(hold, [&] { return stopping_ || !queued_.empty(); });
    sweeper_idle_ = false;
    if (queued_.empty()) return;  // stopping, nothing left
    const Folder folder = queued_.front();
    queued_.pop_front();
    // Unlocked while sweeping, so folders can still be queued; pending_ keeps this one until the
    // lock is held again.
    hold.unlock();
    remove_temporary_leftovers_at(folder.fd);
    ::close(folder.fd);
    hold.lock();
    if (--pending_[folder.id] == 0) pending_.erase(folder.id);
    --pending_count_;
    if (waiting_ > 0) swept_.notify_all();
  }
}

}  // namespace tarvo
