/*
 * Wraps Linux socket calls so that the caller gets a small result struct instead of sorting errno
 * values. Sending and receiving pass MSG_DONTWAIT, so they do not wait whatever the descriptor's
 * mode, and a full or empty socket is told apart from a broken one.
 */
#include "platform/sockets.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

int open_tcp4_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

Accepted accept_connection(int listener) {
  Accepted out;
  out.fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (out.fd >= 0) return out;
  // Nothing was taken, but the listener still works: an empty queue, a signal, or a peer that left
  // early. Any other errno sets `exhausted`.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
    out.none_now = true;
  } else {
    out.exhausted = true;
  }
  return out;
}

void close_descriptor(int fd) { ::close(fd); }

namespace {

// Must directly follow the send call, as it reads errno. A full socket or a signal gives 0 bytes
// and no error, so the same bytes can be offered again.
SentNow sent_now(ssize_t sent) {
  SentNow out;
  if (sent > 0) out.bytes = static_cast<size_t>(sent);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) out.error = errno;
  return out;
}

}  // namespace

SentNow send_without_waiting(int fd, std::string_view head, std::string_view body) {
  // One piece needs no message header built and copied in.
  if (body.empty()) return sent_now(::send(fd, head.data(), head.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
  // A short send may stop in either part: with a 100-byte head, 120 bytes taken means 20 of the
  // body went too.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  return sent_now(::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL));
}

ReceivedNow receive_without_waiting(int fd, void* data, size_t size) {
  ReceivedNow out;
  for (;;) {
    // `size` must be above 0: an empty buffer also gets 0 from a stream socket, which reads like
    // the peer's end.
    const ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
    if (got >= 0) {
      out.bytes = static_cast<size_t>(got);
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      out.would_block = true;
    } else {
      out.error = errno;
    }
    return out;
  }
}

std::optional<size_t> unacknowledged_bytes(int fd) {
  int unacknowledged = 0;
  if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) return std::nullopt;
  return static_cast<size_t>(unacknowledged);
}

}  // namespace tarvo
