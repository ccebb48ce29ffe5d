/*
 * Reads the program's /events stream from a plain socket and hands it out line by line, undoing
 * HTTP's chunked encoding itself. Received bytes go to `raw_`, decode_chunks() moves their payload
 * to `text_`, and next_line() cuts the lines from there. While the rest of a long chunk is due,
 * counted in `chunk_left_`, read_more() puts it into `text_` directly. `ended_` stops further
 * reading, but lines already decoded are still handed out.
 */
#include "event_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/text_room.h"
#include "support/loopback.h"

namespace tarvo::testing {

using Clock = std::chrono::steady_clock;

EventStream::EventStream(int port, const std::string& key, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, because TCP agrees on its window scaling during the handshake.
  if (fd_ >= 0 && receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  const sockaddr_in address = loopback_address(port);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ended_ = true;
    return;
  }
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + key + "\r\n\r\n";
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ended_ = true;
    return;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  size_t head_end;
  while ((head_end = raw_.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(deadline)) return;
  }
  // "HTTP/1.1 200 OK"
  if (raw_.size() > 12) status_ = std::atoi(raw_.c_str() + 9);
  // What follows the blank line is already chunk data and stays for decode_chunks().
  raw_.erase(0, head_end + 4);
  if (status_ != 200) ended_ = true;
}

EventStream::~EventStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Answers true when bytes were added. A timeout answers false but leaves `ended_` alone, so a
// later call can go on; a closed or failed connection sets it. An interrupted wait resumes with
// the time left.
bool EventStream::read_more(Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    // With 100 bytes of a chunk due and 130 received, 100 go to `text_` and 30 to `raw_`.
    const size_t direct = std::min(static_cast<size_t>(n), chunk_left_);
    text_.append(buffer, direct);
    chunk_left_ -= direct;
    raw_.append(buffer + direct, static_cast<size_t>(n) - direct);
    return true;
  }
}

void EventStream::decode_chunks() {
  for (;;) {
    if (chunk_left_ > 0) break;
    // The line break closing a long chunk may arrive later than its data, or in two pieces, so it
    // is skipped once both bytes are there.
    if (chunk_end_due_) {
      if (raw_.size() - raw_pos_ < 2) break;
      raw_pos_ += 2;
      chunk_end_due_ = false;
    }
    const size_t size_end = raw_.find("\r\n", raw_pos_);
    if (size_end == std::string::npos) break;
    // Sizes are hexadecimal: "1a" means 26 bytes. Size 0 marks the end of the stream.
    const size_t size = std::strtoul(raw_.c_str() + raw_pos_, nullptr, 16);
    if (size == 0) {
      ended_ = true;
      raw_.clear();
      raw_pos_ = 0;
      return;
    }
    const size_t data = size_end + 2;
    const size_t have = raw_.size() - data;
    if (have >= size) {
      // The data is complete but its closing line break is not; the chunk stays in `raw_` and is
      // decoded again after the next read.
      if (have < size + 2) break;
      text_.append(raw_, data, size);
      raw_pos_ = data + size + 2;
      continue;
    }
    // The rest of a long chunk is read straight into its place.
    reserve_text(text_, text_.size() + size);
    text_.append(raw_, data, have);
    chunk_left_ = size - have;
    chunk_end_due_ = true;
    raw_pos_ = raw_.size();
  }
  raw_.erase(0, raw_pos_);
  raw_pos_ = 0;
}

std::optional<std::string> EventStream::next_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    decode_chunks();
    // Starts after the part already searched, so a long line arriving in many reads is not scanned
    // from its beginning each time.
    const size_t end = text_.find('\n', std::max(text_pos_, searched_));
    if (end != std::string::npos) {
      std::string line;
      if (text_pos_ == 0 && end + 1 == text_.size()) {
        // The whole text is this one line: handed out without a copy.
        line = std::move(text_);
        line.pop_back();
        text_.clear();
        text_pos_ = 0;
      } else {
        line = text_.substr(text_pos_, end - text_pos_);
        text_pos_ = end + 1;
      }
      searched_ = text_pos_;
      return line;
    }
    text_.erase(0, text_pos_);
    text_pos_ = 0;
    searched_ = text_.size();
    // On a timeout the unfinished line stays in `text_`, and the next call continues it.
    if (ended_ || fd_ < 0 || !read_more(deadline)) return std::nullopt;
  }
}

}  // namespace tarvo::testing
