/*
 * Runs posted tasks on worker threads, each executor with a queue guarded by a mutex and a
 * condition variable. The serial one feeds a single worker in order and joins it on destruction;
 * the pool adds a detached worker when queued tasks outnumber idle ones. Tasks run with no lock
 * held, so a task may post another.
 */
#include "shell/executors.h"

namespace tarvo {

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SerialExecutor::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
  }
  ready_.notify_one();
}

void SerialExecutor::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tests the queue rather than stopping_, so tasks already posted still run before the
      // destructor's join returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

ElasticPool::ElasticPool() : state_(std::make_shared<State>()) {}

ElasticPool::~ElasticPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready.notify_all();
}

void ElasticPool::post(Task task) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    // Only idle workers not yet claimed by queued tasks can take this one.
    spawn = state_->queue.size() > state_->idle;
  }
  // A notified worker counts as idle until it relocks, but its task is still queued too: two
  // queued against one idle starts a thread.
  if (spawn) {
    std::thread([state = state_] { worker(state); }).detach();
  } else {
    state_->ready.notify_one();
  }
}

void ElasticPool::worker(std::shared_ptr<State> state) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(state->mutex);
      if (state->queue.empty()) {
        ++state->idle;
        state->ready.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->queue.empty()) return;
      }
      task = std::move(state->queue.front());
      state->queue.pop_front();
    }
    task();
  }
}

}  // namespace tarvo
