// Events to the interface. Emitters hand an event to the hub; every listener
// (one per open /events stream) gets its own bounded queue of lines. Emitting
// never blocks: a listener whose queue is full is cut off and may reconnect,
// so one stalled reader neither holds the emitter up nor grows memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarvo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

class EventListener {
 public:
  // Called (from the emitting thread) when lines are waiting or the listener
  // was cut off; the owner then drains with `take`.
  // Cut off when `capacity` lines or `byte_capacity` bytes are waiting (one
  // line of any size is still taken into an empty queue).
  explicit EventListener(size_t capacity, std::function<void()> wake, size_t byte_capacity = SIZE_MAX)
      : capacity_(capacity), byte_capacity_(byte_capacity), wake_(std::move(wake)) {}

  // Moves the waiting lines into `out`; false once cut off and drained.
  bool take(std::deque<std::string>& out);
  bool cut_off() const;

 private:
  friend class EventHub;
  // False when the queue was full and the listener is now cut off.
  bool push(const std::string& line);
  void close();

  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;  // total size of lines_
  size_t capacity_;
  size_t byte_capacity_;
  bool cut_off_ = false;
  std::function<void()> wake_;
};

class EventHub : public EventSink {
 public:
  static constexpr size_t kListenerCapacity = 8192;
  // Lines may be long; the count alone would let a stalled listener hold gigabytes.
  static constexpr size_t kListenerByteCapacity = 4 * 1024 * 1024;

  void emit(std::string_view event, const Json& payload) override;

  std::shared_ptr<EventListener> subscribe(std::function<void()> wake,
                                           size_t capacity = kListenerCapacity);
  void unsubscribe(const std::shared_ptr<EventListener>& listener);
  size_t listener_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventListener>> listeners_;
};

// One line of the /events stream: {"event":<name>,"payload":<payload>}\n
std::string event_line(std::string_view event, const Json& payload);

}  // namespace tarvo
