/*
 * Requests go from the callers through one queue to a single worker thread, which carries them out
 * first in, first out. Because of that order one counter, `done_`, tells whether any given request
 * has been carried out. Failures are kept under their request's number, and the waiting methods
 * sleep on `changed_` until the counter gets there. The shared state is guarded by `lock_`, which
 * the worker lets go while it works on the disk.
 */
#include "orgs/folder_maker.h"


#include <algorithm>
#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_replace.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace tarvo {

FolderMaker::FolderMaker() {
  auto started = start_thread([this] { run(); });
  if (started) {
    thread_ = std::move(*started);
  } else {
    // Kept for `wait` and `finish`, which would otherwise sleep for a worker that does not exist.
    not_started_ = started.take_error();
  }
}

FolderMaker::~FolderMaker() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t FolderMaker::add(std::string parent, uint64_t parent_number, std::string name) {
  std::lock_guard hold(lock_);
  queue_.push_back(Folder{std::move(parent), parent_number, std::move(name), {}});
  changed_.notify_all();
  return ++asked_;
}

uint64_t FolderMaker::clear_leftovers(DirHandle folder) {
  std::lock_guard hold(lock_);
  queue_.push_back(Folder{{}, 0, {}, std::move(folder)});
  changed_.notify_all();
  return ++asked_;
}

size_t FolderMaker::waiting() {
  std::lock_guard hold(lock_);
  return queue_.size();
}

const Error* FolderMaker::failure_of(uint64_t number) const {
  // `done_` only grows, so failures are appended in ascending order and a binary search works.
  // Number 0 is never found, as numbers start at 1.
  const auto at = std::lower_bound(failures_.begin(), failures_.end(), number,
                                   [](const auto& failure, uint64_t key) { return failure.first < key; });
  return at != failures_.end() && at->first == number ? &at->second : nullptr;
}

Status FolderMaker::wait(uint64_t number) {
  if (number == 0) return {};
  if (not_started_) return *not_started_;
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&] { return done_ >= number; });
  if (const Error* failed = failure_of(number)) return *failed;
  return {};
}

Status FolderMaker::finish() {
  if (not_started_) return *not_started_;
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&] { return done_ >= asked_; });
  if (!failures_.empty()) return failures_.front().second;
  return {};
}

void FolderMaker::run() {
  DirHandle parent;
  std::string parent_path;
  for (;;) {
    Folder folder;
    std::optional<Error> inherited;
    {
      std::unique_lock hold(lock_);
      changed_.wait(hold, [&] { return !queue_.empty() || stopping_; });
      // Reached with an empty queue only when stopping, so requests still queued are carried out
      // first.
      if (queue_.empty()) return;
      folder = std::move(queue_.front());
      queue_.pop_front();
      // A parent asked for earlier is already done here, so its failure, if any, is on record; it
      // is copied while the lock is held.
      if (const Error* failed = failure_of(folder.parent_number)) inherited = *failed;
    }
    std::optional<Error> failure = std::move(inherited);
    if (folder.leftovers_in.valid()) {
      remove_temporary_leftovers_at(folder.leftovers_in.native());
    } else if (!failure) {
      // Folders of one parent tend to follow one another: its handle is kept.
      int error = 0;
      if (!parent.valid() || parent_path != folder.parent) {
        parent_path = folder.parent;
        parent = DirHandle::open(folder.parent);
        if (!parent.valid()) error = errno;
      }
      if (parent.valid()) {
        error = parent.make_child(folder.name);
        if (error == EEXIST) {
          // Made meanwhile by someone else: a folder will do, anything else is in the way.
          const auto child = parent.child(folder.name);
          if (child && child->kind == DirHandle::Child::Kind::folder) error = 0;
        }
      }
      if (!parent.valid()) {
        failure = fail(bytes_to_text_lossy(folder.parent) + ": " + io_error_text(error));
      } else if (error != 0) {
        failure = fail(bytes_to_text_lossy(folder.parent + "/" + folder.name) + ": " + io_error_text(error));
      }
    }
    std::lock_guard hold(lock_);
    // Counted only after the disk work, and under the same lock as the failure: if request 3
    // fails, `done_` goes from 2 to 3 and a waiter for 3 finds its error.
    ++done_;
    if (failure) failures_.emplace_back(done_, std::move(*failure));
    changed_.notify_all();
  }
}

}  // namespace tarvo
