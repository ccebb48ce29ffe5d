// Events to the interface. Emitters hand an event to the hub; every listener
// (one per open /events stream) gets its own bounded queue of lines. An emit
// waits while a listener's queue is full, so a listener that keeps reading,
// however slowly, gets every line and the emitter is throttled to its pace;
// a listener that makes no progress for the hub's patience is cut off (it may
// reconnect), so one stalled reader neither holds the emitter up for long nor
// grows memory. Progress is the owner taking lines, or the owner telling that
// its reader took bytes of what was taken before (`progressed`): a slow reader
// may take longer than the patience to read one batch. Emit only from threads
// that may wait (never from the threads that serve the listeners).
#pragma once

#include <chrono>
#include <condition_variable>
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
#include "platform/json_fields.h"

namespace tarvo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // `count` events already written as event lines (see event_line), back to
  // back in `lines`; a source of many events writes them faster than it builds
  // a Json value for each. The hub hands the text on as it is, in one piece;
  // this default reads each line back.
  virtual void emit_lines(std::string lines, size_t count);
};

class EventListener {
 public:
  // Called (from the emitting thread) when lines start waiting in an empty
  // queue or the listener was cut off; the owner then drains with `take`, and
  // takes again whenever it is ready for more.
  // Cut off when `capacity` lines or `byte_capacity` bytes are waiting (what
  // one emit hands on, of any size, is still taken into an empty queue).
  explicit EventListener(size_t capacity, std::function<void()> wake, size_t byte_capacity = SIZE_MAX)
      : capacity_(capacity), byte_capacity_(byte_capacity), wake_(std::move(wake)) {}

  // Moves the waiting lines into `out`; false once cut off and drained.
  bool take(std::deque<std::string>& out);
  // The same, as the texts the emitters handed on: each holds one or more
  // whole lines, back to back.
  bool take_texts(std::vector<std::string>& out);
  bool cut_off() const;
  // The owner's reader took bytes of lines taken before: a waiting emit
  // counts its patience from now.
  void progressed();

 private:
  friend class EventHub;
  // Queues `count` lines held in `text` (moved from when `move`), waiting up
  // to `patience` while the queue has no room for them. False when the
  // listener is cut off (now or before).
  bool push(std::string& text, size_t count, bool move, std::chrono::milliseconds patience);
  void close();

  struct Text {
    std::string lines;
    size_t count;
  };

  mutable std::mutex mutex_;
  std::condition_variable room_;  // signalled by `take`
  std::deque<Text> texts_;
  size_t lines_ = 0;  // lines in texts_
  size_t bytes_ = 0;  // total size of texts_
  size_t capacity_;
  size_t byte_capacity_;
  bool cut_off_ = false;
  std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
  std::function<void()> wake_;
};

class EventHub : public EventSink {
 public:
  static constexpr size_t kListenerCapacity = 8192;
  // Lines may be long; the count alone would let a stalled listener hold gigabytes.
  static constexpr size_t kListenerByteCapacity = 4 * 1024 * 1024;
  // How long an emit waits for a listener that makes no progress before cutting it off.
  static constexpr std::chrono::milliseconds kListenerPatience{5000};

  explicit EventHub(std::chrono::milliseconds patience = kListenerPatience) : patience_(patience) {}

  void emit(std::string_view event, const Json& payload) override;
  void emit_lines(std::string lines, size_t count) override;

  std::shared_ptr<EventListener> subscribe(std::function<void()> wake,
                                           size_t capacity = kListenerCapacity);
  void unsubscribe(const std::shared_ptr<EventListener>& listener);
  size_t listener_count() const;

 private:
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventListener>> listeners_;
};

// One line of the /events stream, written compact: {"event":<name>,"payload":<payload>}
struct EventLine {
  std::string event;
  Json payload;
};
const JsonFields<EventLine>& json_fields_for(const EventLine*);

// The event's line, its line end included.
std::string event_line(std::string_view event, const Json& payload);

}  // namespace tarvo
