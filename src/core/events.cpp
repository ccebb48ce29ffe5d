#include "core/events.h"

#include <algorithm>

namespace tarvo {

std::string event_line(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  return to_compact_json(line) + "\n";
}

bool EventListener::push(const std::string& line, std::chrono::milliseconds patience) {
  bool wake = false;
  bool open = false;
  {
    std::unique_lock lock(mutex_);
    const auto full = [&] {
      return lines_.size() >= capacity_ || (!lines_.empty() && bytes_ + line.size() > byte_capacity_);
    };
    if (cut_off_) return false;
    // `take` empties the whole queue, so any progress ends the wait.
    if (full() && !room_.wait_for(lock, patience, [&] { return cut_off_ || !full(); })) {
      cut_off_ = true;
      lines_.clear();
      bytes_ = 0;
      wake = true;  // the owner learns that it was cut off
    } else if (!cut_off_) {
      // One wake for lines that start a queue: the owner takes them all at
      // once, and takes again by itself when it is ready for more.
      wake = lines_.empty();
      lines_.push_back(line);
      bytes_ += line.size();
    }
    open = !cut_off_;
  }
  if (wake && wake_) wake_();
  return open;
}

void EventListener::close() {
  bool was_open;
  {
    std::lock_guard lock(mutex_);
    was_open = !cut_off_;
    cut_off_ = true;
  }
  room_.notify_all();
  if (was_open && wake_) wake_();
}

bool EventListener::take(std::deque<std::string>& out) {
  bool open;
  {
    std::lock_guard lock(mutex_);
    while (!lines_.empty()) {
      out.push_back(std::move(lines_.front()));
      lines_.pop_front();
    }
    bytes_ = 0;
    open = !cut_off_;
  }
  room_.notify_all();
  return open;
}

bool EventListener::cut_off() const {
  std::lock_guard lock(mutex_);
  return cut_off_;
}

void EventHub::emit(std::string_view event, const Json& payload) {
  const std::string line = event_line(event, payload);
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  std::vector<std::shared_ptr<EventListener>> dropped;
  for (const auto& listener : listeners) {
    if (!listener->push(line, patience_)) dropped.push_back(listener);
  }
  for (const auto& listener : dropped) unsubscribe(listener);
}

std::shared_ptr<EventListener> EventHub::subscribe(std::function<void()> wake, size_t capacity) {
  auto listener = std::make_shared<EventListener>(capacity, std::move(wake), kListenerByteCapacity);
  std::lock_guard lock(mutex_);
  listeners_.push_back(listener);
  return listener;
}

void EventHub::unsubscribe(const std::shared_ptr<EventListener>& listener) {
  {
    std::lock_guard lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }
  // An emit waiting for this listener's room stops waiting.
  listener->close();
}

size_t EventHub::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace tarvo
