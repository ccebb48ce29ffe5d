// The two places commands run: one serial executor for inline and sync
// commands (one call at a time, in order, like a UI thread), and a pool for
// async commands that grows whenever every worker is busy, so a ten-minute
// test run or a hung download never delays another command. When the system
// gives no more threads, a task is refused with an error rather than lost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/result.h"
#include "platform/threads.h"

namespace tarvo {

using Task = std::function<void()>;

// Thread-safe. The worker thread starts with the first post.
class SerialExecutor {
 public:
  SerialExecutor() = default;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  ~SerialExecutor();

  // Fails, without running the task, when its thread cannot be started.
  Status post(Task task);

 private:
  void loop();
  void wake_worker() {
    wakeups_.fetch_add(1);
    wakeups_.notify_one();
  }

  std::mutex mutex_;
  std::deque<Task> queue_;
  Thread worker_;
  bool stopping_ = false;
  // The worker sleeps on `wakeups_` only once it found the queue empty, and
  // a post wakes it only then: a hand-off costs one wake and one wait.
  bool asleep_ = false;
  // Changed and notified on every wake; the worker waits while it holds what it read.
  std::atomic<uint32_t> wakeups_{0};
  // Tasks posted so far, read without the lock while the worker looks out
  // for the next call before it sleeps.
  std::atomic<uint64_t> posted_{0};
};

// Thread-safe. Workers are created on demand; the first `core` stay, and
// any more end once idle for `idle_limit`, so a burst of long tasks leaves no
// crowd of threads behind. Workers are detached: the process may end while
// they run (as it does when the window closes). Destroying the pool lets idle
// workers go; tasks already running finish on their own.
class ElasticPool {
 public:
  static constexpr size_t kCoreWorkers = 4;
  static constexpr std::chrono::milliseconds kIdleLimit{30000};

  explicit ElasticPool(size_t core = kCoreWorkers, std::chrono::milliseconds idle_limit = kIdleLimit);
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;
  ~ElasticPool();

  // Fails, without keeping the task, when it needs a new worker and no thread
  // can be started.
  Status post(Task task);
  // Workers alive now, busy or idle.
  size_t workers() const;

 private:
  // Shared with the workers, which may outlive the pool.
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> queue;
    size_t idle = 0;
    size_t workers = 0;
    size_t core;
    std::chrono::milliseconds idle_limit;
    bool stopping = false;
  };
  static void worker(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace tarvo
