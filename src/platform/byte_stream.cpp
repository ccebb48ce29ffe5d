#include "platform/byte_stream.h"

namespace tarvo {

bool ByteChannel::push(std::string_view piece) {
  if (piece.empty()) return true;
  std::unique_lock<std::mutex> hold(lock_);
  // A piece larger than the capacity still passes once the queue is empty.
  changed_.wait(hold, [&] { return abandoned_ || queued_ == 0 || queued_ + piece.size() <= capacity_; });
  if (abandoned_) return false;
  pieces_.emplace_back(piece);
  queued_ += piece.size();
  changed_.notify_all();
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
  changed_.wait(hold, [&] { return !pieces_.empty() || closed_; });
  if (pieces_.empty()) {
    current_.clear();
    if (error_) return *error_;
    return std::string_view();
  }
  current_ = std::move(pieces_.front());
  pieces_.pop_front();
  queued_ -= current_.size();
  changed_.notify_all();
  return std::string_view(current_);
}

void ByteChannel::abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  abandoned_ = true;
  pieces_.clear();
  queued_ = 0;
  changed_.notify_all();
}

}  // namespace tarvo
