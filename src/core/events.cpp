#include "core/events.h"

#include <algorithm>

namespace tarvo {

std::string event_line(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  return to_compact_json(line) + "\n";
}

void EventSink::emit_lines(std::vector<std::string> lines) {
  for (const auto& line : lines) {
    const Json parsed = Json::parse(line);
    emit(parsed.at("event").get<std::string>(), parsed.at("payload"));
  }
}

bool EventListener::push(std::vector<std::string>& lines, bool move, std::chrono::milliseconds patience) {
  bool wake = false;
  std::unique_lock lock(mutex_);
  for (auto& line : lines) {
    const auto full = [&] {
      return lines_.size() >= capacity_ || (!lines_.empty() && bytes_ + line.size() > byte_capacity_);
    };
    if (cut_off_) break;
    if (full() && wake && wake_) {
      // The owner learns of the lines already queued before this waits on it.
      lock.unlock();
      wake_();
      wake = false;
      lock.lock();
      if (cut_off_) break;
    }
    // `take` empties the whole queue, so any progress ends the wait.
    if (full() && !room_.wait_for(lock, patience, [&] { return cut_off_ || !full(); })) {
      cut_off_ = true;
      lines_.clear();
      bytes_ = 0;
      wake = true;  // the owner learns that it was cut off
      break;
    }
    if (cut_off_) break;
    // One wake for lines that start a queue: the owner takes them all at
    // once, and takes again by itself when it is ready for more.
    wake = wake || lines_.empty();
    bytes_ += line.size();
    if (move) {
      lines_.push_back(std::move(line));
    } else {
      lines_.push_back(line);
    }
  }
  const bool open = !cut_off_;
  lock.unlock();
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
  std::vector<std::string> lines;
  lines.push_back(event_line(event, payload));
  emit_lines(std::move(lines));
}

void EventHub::emit_lines(std::vector<std::string> lines) {
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  std::vector<std::shared_ptr<EventListener>> dropped;
  for (size_t i = 0; i < listeners.size(); ++i) {
    // The last listener takes the lines themselves, the others copies.
    const bool last = i + 1 == listeners.size();
    if (!listeners[i]->push(lines, last, patience_)) dropped.push_back(listeners[i]);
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
