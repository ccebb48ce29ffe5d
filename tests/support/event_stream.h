// A listener of the bridge's /events stream over a plain loopback socket: it
// sends the request with the key, checks the answer's head and then hands out
// the stream's lines one by one (chunked transfer decoded). Used by tests and
// benchmarks; one thread at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tarvo::testing {

class EventStream {
 public:
  // Connects and waits (up to 10 s) for the answer's head. `status()` is 0
  // when nothing came back. A `receive_buffer` above 0 shrinks the socket's
  // receive buffer, so that a listener that stops reading backs up sooner.
  EventStream(int port, const std::string& key, int receive_buffer = 0);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  int status() const { return status_; }
  // The next line without its "\n"; nullopt when `timeout` passes first or the
  // stream has ended (see `ended`).
  std::optional<std::string> next_line(std::chrono::milliseconds timeout);
  // True once the server closed the stream (its last chunk, or the connection).
  bool ended() const { return ended_; }

 private:
  // Reads more bytes into raw_ within `timeout`; false on time-out or end.
  bool read_more(std::chrono::steady_clock::time_point deadline);
  // Moves whole chunks from raw_ into text_.
  void decode_chunks();

  int fd_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string raw_;   // bytes after the head, still chunk-framed
  size_t raw_pos_ = 0;  // start of the first chunk not yet decoded
  // A long chunk's data goes straight to text_ as it comes: how much is still
  // to come, and whether its "\r\n" is still to be skipped in raw_.
  size_t chunk_left_ = 0;
  bool chunk_end_due_ = false;
  std::string text_;  // decoded stream text
  size_t text_pos_ = 0;  // start of the lines not yet handed out
  size_t searched_ = 0;  // text_ before this holds no line end past text_pos_
};

}  // namespace tarvo::testing
