// The two places commands run: one serial executor for inline and sync
// commands (one call at a time, in order, like a UI thread), and a pool for
// async commands that grows whenever every worker is busy, so a ten-minute
// test run or a hung download never delays another command.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvo {

using Task = std::function<void()>;

// Thread-safe. The worker thread starts with the first post.
class SerialExecutor {
 public:
  SerialExecutor() = default;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  ~SerialExecutor();

  void post(Task task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::thread worker_;
  bool stopping_ = false;
};

// Thread-safe. Workers are created on demand and kept while idle; the number
// of workers is not limited. Workers are detached: the process may end while
// they run (as it does when the window closes). Destroying the pool lets idle
// workers go; tasks already running finish on their own.
class ElasticPool {
 public:
  ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;
  ~ElasticPool();

  void post(Task task);

 private:
  // Shared with the workers, which may outlive the pool.
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> queue;
    size_t idle = 0;
    bool stopping = false;
  };
  static void worker(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace tarvo
