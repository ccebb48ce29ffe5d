/*
 * Turns an event into one line of JSON and queues a copy for each subscribed listener. The emitter
 * pushes and wakes; the owner then takes the lines. The hub's lock guards the list and each
 * listener's lock its own queue, and the two are never held together.
 */
#include "shell/events.h"

#include <algorithm>

namespace tarvo {

std::string event_line(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  return to_compact_json(line) + "\n";
}

bool EventListener::push(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (cut_off_) return false;
    // With 4 MiB allowed and 3 MiB waiting, a 2 MiB line cuts the listener off. The waiting lines
    // go too, so the next take yields nothing and answers false.
    if (lines_.size() >= capacity_ || (!lines_.empty() && bytes_ + line.size() > byte_capacity_)) {
      cut_off_ = true;
      lines_.clear();
      bytes_ = 0;
    } else {
      lines_.push_back(line);
      bytes_ += line.size();
    }
  }
  // Called with the lock released, since a callback that calls take would otherwise lock the same
  // mutex twice.
  if (wake_) wake_();
  return !cut_off();
}

void EventListener::close() {
  {
    std::lock_guard lock(mutex_);
    cut_off_ = true;
  }
  if (wake_) wake_();
}

bool EventListener::take(std::deque<std::string>& out) {
  std::lock_guard lock(mutex_);
  while (!lines_.empty()) {
    out.push_back(std::move(lines_.front()));
    lines_.pop_front();
  }
  bytes_ = 0;
  return !cut_off_;
}

bool EventListener::cut_off() const {
  std::lock_guard lock(mutex_);
  return cut_off_;
}

void EventHub::emit(std::string_view event, const Json& payload) {
  const std::string line = event_line(event, payload);
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    // Pushing from a copy leaves callbacks free to subscribe or unsubscribe; a listener removed
    // meanwhile may still get this line.
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  std::vector<std::shared_ptr<EventListener>> dropped;
  for (const auto& listener : listeners) {
    if (!listener->push(line)) dropped.push_back(listener);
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
  std::lock_guard lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

size_t EventHub::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace tarvo
