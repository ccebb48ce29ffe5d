#include "platform/byte_stream.h"

namespace tarvo {

bool ByteChannel::push(std::string_view piece) { return push(std::string(piece)); }

bool ByteChannel::push(std::string&& piece) {
  if (piece.empty()) return true;
  std::unique_lock<std::mutex> hold(lock_);
  // A piece larger than the capacity still passes once the queue is empty.
  // Once full, the writer waits until half has been read, so that the two
  // sides do not wake each other for every piece.
  if (!abandoned_ && queued_ != 0 && queued_ + piece.size() > capacity_) {
    writer_waiting_ = true;
    changed_.wait(hold, [&] { return abandoned_ || queued_ == 0 || queued_ + piece.size() <= capacity_ / 2; });
    writer_waiting_ = false;
  }
  if (abandoned_) return false;
  queued_ += piece.size();
  pieces_.push_back(std::move(piece));
  if (reader_waiting_) changed_.notify_all();
  return true;
}

void ByteChannel::close(std::optional<Error> error) {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  error_ = std::move(error);
  changed_.notify_all();
}

Result<std::string_view> ByteChannel::next() {
  std::unique_lock<std::mutex> hold(lock_);
  if (pieces_.empty() && !closed_) {
    reader_waiting_ = true;
    changed_.wait(hold, [&] { return !pieces_.empty() || closed_; });
    reader_waiting_ = false;
  }
  if (pieces_.empty()) {
    current_.clear();
    if (error_) return *error_;
    return std::string_view();
  }
  // Two spares keep the writer from allocating while the reader holds one.
  if (current_.capacity() > 0 && spares_.size() < 2) spares_.push_back(std::move(current_));
  current_ = std::move(pieces_.front());
  pieces_.pop_front();
  queued_ -= current_.size();
  if (writer_waiting_ && (queued_ == 0 || queued_ <= capacity_ / 2)) changed_.notify_all();
  return std::string_view(current_);
}

std::string ByteChannel::take_spare() {
  std::lock_guard<std::mutex> hold(lock_);
  if (spares_.empty()) return {};
  std::string spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

void ByteChannel::abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  abandoned_ = true;
  pieces_.clear();
  queued_ = 0;
  changed_.notify_all();
}

}  // namespace tarvo
