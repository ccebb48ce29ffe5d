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
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void ElasticPool::post(Task task) {
  bool spawn = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Only idle workers that are not yet claimed by queued tasks can take this one.
    spawn = queue_.size() > idle_;
  }
  if (spawn) {
    std::thread([this] { worker(); }).detach();
  } else {
    ready_.notify_one();
  }
}

void ElasticPool::worker() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty()) {
        ++idle_;
        ready_.wait(lock, [this] { return !queue_.empty(); });
        --idle_;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace tarvo
