// Clears the temporary leftovers of killed writes from folders on a thread of
// its own, so that whoever walks the folders (the archive reader of a sync)
// only hands each one over instead of listing it.
//
// A write must not begin in a folder still waiting for its sweep: between
// creating its temporary file and locking it, the sweep could take the file
// for a leftover. wait_until_swept() is that wait; it costs nothing once no
// sweep is pending.
//
// One thread hands folders over; any thread may wait. When no thread can be
// started, or `kMaxQueued` folders already wait (each holds a descriptor), a
// folder is swept at once, on the caller's thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/threads.h"

namespace tarvo {

class LeftoverSweeper {
 public:
  static constexpr size_t kMaxQueued = 256;

  LeftoverSweeper();
  // Sweeps what is still queued, then stops.
  ~LeftoverSweeper();
  LeftoverSweeper(const LeftoverSweeper&) = delete;
  LeftoverSweeper& operator=(const LeftoverSweeper&) = delete;

  // Queues the folder open as `folder_fd` (any kind of descriptor; this keeps
  // its own) whose device and inode are given.
  void sweep(int folder_fd, dev_t device, ino_t inode);
  // Waits while the folder open as `folder_fd` is queued and not yet swept.
  void wait_until_swept(int folder_fd);
  // Sweeps everything queued and waits for it.
  void finish();

 private:
  struct Folder {
    int fd;
    std::pair<dev_t, ino_t> id;
  };
  void run();

  std::mutex lock_;
  std::condition_variable work_;   // the sweeper waits here for folders
  std::condition_variable swept_;  // callers wait here for sweeps
  bool sweeper_idle_ = false;
  size_t waiting_ = 0;
  std::deque<Folder> queued_;
  std::map<std::pair<dev_t, ino_t>, size_t> pending_;  // queued or being swept, with how often
  std::atomic<size_t> pending_count_{0};
  bool stopping_ = false;
  Thread thread_;  // not joinable when no thread could be started
};

}  // namespace tarvo
