#include "core/executors.h"

#include <cstdio>
#include <exception>

#include "platform/threads.h"

namespace tarvo {
namespace {

// A task that throws ends itself, never its worker or the process.
void run_guarded(Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task ended by an exception\n");
  }
}

// How long the serial worker looks out for another call after a task before
// it sleeps: a page's calls often come one right after another's answer, and
// waking a sleeping thread costs about as much as this on a virtual machine.
constexpr std::chrono::microseconds kLookout{100};

// Eases a spinning core for its sibling and the power budget.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeups_.wake_one();
  if (worker_.joinable()) worker_.join();
}

Status SerialExecutor::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
      auto worker = start_thread([this] { loop(); });
      if (!worker) return worker.take_error();
      worker_ = std::move(*worker);
    }
    queue_.push_back(std::move(task));
    posted_.fetch_add(1, std::memory_order_release);
    wake = asleep_;
    asleep_ = false;
  }
  if (wake) wakeups_.wake_one();
  return {};
}

void SerialExecutor::loop() {
  uint64_t taken = 0;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty() && !stopping_) {
        // Look out for the next call a short while before sleeping.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kLookout;
        while (posted_.load(std::memory_order_acquire) == taken && std::chrono::steady_clock::now() < until) {
          for (int i = 0; i < 32; ++i) relax();
        }
        lock.lock();
      }
      while (queue_.empty() && !stopping_) {
        asleep_ = true;
        // Read under the lock: a post after it changes the word, so the
        // wait below cannot miss it.
        const uint32_t seen = wakeups_.current();
        lock.unlock();
        wakeups_.wait_while(seen);
        lock.lock();
      }
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++taken;
    }
    run_guarded(task);
  }
}

ElasticPool::ElasticPool(size_t core, std::chrono::milliseconds idle_limit) : state_(std::make_shared<State>()) {
  state_->core = core;
  state_->idle_limit = idle_limit;
}

ElasticPool::~ElasticPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready.notify_all();
}

Status ElasticPool::post(Task task) {
  std::lock_guard lock(state_->mutex);
  // Only idle workers not yet claimed by queued tasks can take this one.
  if (state_->queue.size() < state_->idle) {
    state_->queue.push_back(std::move(task));
    state_->ready.notify_one();
    return {};
  }
  if (auto started = start_detached_thread([state = state_] { worker(state); }); !started) return started;
  ++state_->workers;
  state_->queue.push_back(std::move(task));
  return {};
}

size_t ElasticPool::workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers;
}

void ElasticPool::worker(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  const auto has_work = [&] { return state->stopping || !state->queue.empty(); };
  for (;;) {
    while (state->queue.empty() && !state->stopping) {
      ++state->idle;
      const bool beyond_core = state->workers > state->core;
      const bool woken = beyond_core ? state->ready.wait_for(lock, state->idle_limit, has_work)
                                     : (state->ready.wait(lock, has_work), true);
      --state->idle;
      // Another may have ended meanwhile and left this one within the core.
      if (!woken && state->workers > state->core) break;
    }
    if (state->queue.empty()) break;
    Task task = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    run_guarded(task);
    task = nullptr;
    lock.lock();
  }
  --state->workers;
}

}  // namespace tarvo
