// The few socket calls the bridge server makes beside its I/O library: every
// descriptor is close-on-exec from its first instant (a process started by
// another thread meanwhile must not inherit it) and non-blocking.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvo {

// A new IPv4 stream socket, or -1 with errno saying why.
int open_tcp4_socket();

// What accepting one pending connection on `listener` gave.
struct Accepted {
  int fd = -1;             // the connection, when one was taken
  bool none_now = false;   // nothing pending (or a connection gone before it was taken)
  bool exhausted = false;  // out of descriptors or memory: try again later
};
Accepted accept_connection(int listener);

void close_descriptor(int fd);

// Sends what the socket takes of `head` then `body` without waiting, and
// never raises SIGPIPE. Answers the bytes taken; the error number when the
// connection failed (a full socket is no failure).
struct SentNow {
  size_t bytes = 0;
  int error = 0;
};
SentNow send_without_waiting(int fd, std::string_view head, std::string_view body);

// Takes up to `size` bytes of what `fd` holds now, without waiting.
// `bytes` 0 with no error and not `would_block`: the peer ended its side.
struct ReceivedNow {
  size_t bytes = 0;
  bool would_block = false;  // nothing there yet
  int error = 0;
};
ReceivedNow receive_without_waiting(int fd, void* data, size_t size);

// Bytes written to `fd` that the peer has not acknowledged yet.
std::optional<size_t> unacknowledged_bytes(int fd);

}  // namespace tarvo
