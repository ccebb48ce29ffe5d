// A bounded many-to-one channel. A send waits while the channel is full, so a
// fast producer is throttled instead of growing memory; nothing queued is ever
// dropped while the receiver lives. Once the receiver is gone, sends fail at
// once (the message is dropped) so producers never wait on nobody.
// The channel ends for the receiver when every sender is gone and the queue
// is drained. Senders and the receiver may live on different threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo {

namespace channel_detail {

template <class T>
struct State {
  explicit State(size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable not_full;
  std::condition_variable not_empty;
  std::deque<T> queue;
  const size_t capacity;
  size_t senders = 1;
  bool receiver_alive = true;
  // Who is asleep, so that a send or a receive signals only when someone
  // waits: a wake-up per message would cost more than the message.
  size_t senders_waiting = 0;
  bool receiver_waiting = false;
};

}  // namespace channel_detail

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { release(); }

  // Waits while the channel is full. False when the receiver is gone (the
  // message is dropped) or this sender was released.
  bool send(T message) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    const auto room = [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; };
    if (!room()) {
      ++state_->senders_waiting;
      state_->not_full.wait(lock, room);
      --state_->senders_waiting;
    }
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(message));
    const bool wake = state_->receiver_waiting;
    lock.unlock();
    if (wake) state_->not_empty.notify_one();
    return true;
  }

  // Gives up this sender early; the last release ends the channel.
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&&) noexcept = default;
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->not_full.notify_all();
  }

  // The next message in send order; nullopt once every sender is gone and
  // nothing is left queued.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    wait_for_message(lock);
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    release_senders(lock);
    return message;
  }

  // Moves the queued messages, in send order, to the end of `out`: at least
  // one, then more while the `weight` of those taken stays below `budget`.
  // Waits for the first; false once every sender is gone and nothing is left.
  template <class Weight>
  bool recv_batch(std::vector<T>& out, size_t budget, Weight weight) {
    std::unique_lock lock(state_->mutex);
    wait_for_message(lock);
    if (state_->queue.empty()) return false;
    size_t taken = 0;
    do {
      taken += weight(state_->queue.front());
      out.push_back(std::move(state_->queue.front()));
      state_->queue.pop_front();
    } while (!state_->queue.empty() && taken < budget);
    release_senders(lock);
    return true;
  }

 private:
  void wait_for_message(std::unique_lock<std::mutex>& lock) {
    const auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (ready()) return;
    state_->receiver_waiting = true;
    state_->not_empty.wait(lock, ready);
    state_->receiver_waiting = false;
  }

  // Every waiting producer is woken once places are free; waking only one
  // can strand a second producer for good.
  void release_senders(std::unique_lock<std::mutex>& lock) {
    const bool wake = state_->senders_waiting > 0;
    lock.unlock();
    if (wake) state_->not_full.notify_all();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace tarvo
