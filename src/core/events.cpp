#include "core/events.h"

#include <algorithm>

namespace tarvo {

const JsonFields<EventLine>& json_fields_for(const EventLine*) {
  static const JsonFields<EventLine> fields("EventLine", {
      json_field("event", &EventLine::event),
      json_field("payload", &EventLine::payload),
  });
  return fields;
}

std::string event_line(std::string_view event, const Json& payload) {
  return to_compact_json(json_write(EventLine{std::string(event), payload})) + "\n";
}

void EventSink::emit_lines(std::string lines, size_t) {
  const std::string_view text = lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // The lines were written by event_line; one that does not read back is not an event.
    auto parsed = parse_json(text.substr(start, end - start));
    if (!parsed) continue;
    auto line = json_fields_of<EventLine>().read(*parsed);
    if (line) emit(line->event, line->payload);
  }
}

bool EventListener::push(std::string& text, size_t count, bool move, std::chrono::milliseconds patience) {
  bool wake = false;
  bool open = false;
  {
    std::unique_lock lock(mutex_);
    const auto full = [&] {
      return !texts_.empty() && (lines_ + count > capacity_ || bytes_ + text.size() > byte_capacity_);
    };
    if (cut_off_) return false;
    // `take` empties the whole queue, so taking ends the wait; the reader's
    // progress on what was taken before only extends it.
    bool stalled = false;
    if (full()) {
      const auto began = std::chrono::steady_clock::now();
      const auto deadline = [&] { return std::max(began, last_progress_) + patience; };
      while (!room_.wait_until(lock, deadline(), [&] { return cut_off_ || !full(); })) {
        stalled = std::chrono::steady_clock::now() >= deadline();
        if (stalled) break;
      }
    }
    if (stalled) {
      cut_off_ = true;
      texts_.clear();
      lines_ = 0;
      bytes_ = 0;
      wake = true;  // the owner learns that it was cut off
    } else if (!cut_off_) {
      // One wake for lines that start a queue: the owner takes them all at
      // once, and takes again by itself when it is ready for more.
      wake = texts_.empty();
      lines_ += count;
      bytes_ += text.size();
      texts_.push_back(Text{move ? std::move(text) : text, count});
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
  std::vector<std::string> texts;
  const bool open = take_texts(texts);
  for (const auto& text : texts) {
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end + 1 - start));
    }
  }
  return open;
}

bool EventListener::take_texts(std::vector<std::string>& out) {
  bool open;
  {
    std::lock_guard lock(mutex_);
    for (auto& text : texts_) out.push_back(std::move(text.lines));
    if (!texts_.empty()) last_progress_ = std::chrono::steady_clock::now();
    texts_.clear();
    lines_ = 0;
    bytes_ = 0;
    open = !cut_off_;
  }
  room_.notify_all();
  return open;
}

void EventListener::progressed() {
  std::lock_guard lock(mutex_);
  last_progress_ = std::chrono::steady_clock::now();
}

bool EventListener::cut_off() const {
  std::lock_guard lock(mutex_);
  return cut_off_;
}

void EventHub::emit(std::string_view event, const Json& payload) { emit_lines(event_line(event, payload), 1); }

void EventHub::emit_lines(std::string lines, size_t count) {
  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  std::vector<std::shared_ptr<EventListener>> dropped;
  for (size_t i = 0; i < listeners.size(); ++i) {
    // The last listener takes the text itself, the others copies.
    const bool last = i + 1 == listeners.size();
    if (!listeners[i]->push(lines, count, last, patience_)) dropped.push_back(listeners[i]);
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
