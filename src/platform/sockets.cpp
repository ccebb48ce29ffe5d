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
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
    out.none_now = true;
  } else {
    out.exhausted = true;
  }
  return out;
}

void close_descriptor(int fd) { ::close(fd); }

SentNow send_without_waiting(int fd, std::string_view head, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  SentNow out;
  if (sent > 0) out.bytes = static_cast<size_t>(sent);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) out.error = errno;
  return out;
}

std::optional<size_t> unacknowledged_bytes(int fd) {
  int unacknowledged = 0;
  if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) return std::nullopt;
  return static_cast<size_t>(unacknowledged);
}

}  // namespace tarvo
