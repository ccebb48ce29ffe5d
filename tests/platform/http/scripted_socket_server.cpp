/*
 * Runs a loopback TCP server that answers connections with prepared bytes and records what it
 * received. The constructor starts one thread, which takes connections in turn: read a request,
 * store it under the mutex, send the reply, close. Callers get a copy of the stored requests, and
 * the destructor joins the thread before closing the listening socket.
 */
#include "scripted_socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvo::testing {
namespace {

// Reads one request: the head, then as many body bytes as Content-Length says.
std::string read_request(int fd) {
  std::string data;
  char buffer[4096];
  size_t body_wanted = std::string::npos;
  size_t head_end = std::string::npos;
  for (;;) {
    // The 4 covers the blank line's CRLFCRLF: with head_end 60 and a body of 5, reading stops at
    // 69 bytes.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_wanted) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        body_wanted = 0;
        std::string head = data.substr(0, head_end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("\r\ncontent-length:");
        // 17 is the length of the searched text including its leading CRLF; strtoul skips the
        // space after the colon.
        if (at != std::string::npos) body_wanted = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
    }
  }
  return data;
}

}  // namespace

ScriptedSocketServer::ScriptedSocketServer(ScriptedReply reply) : reply_(std::move(reply)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listen_fd_, 16);
  // The port was left 0, so the system picks a free one, read back here.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedSocketServer::~ScriptedSocketServer() {
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> ScriptedSocketServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedSocketServer::serve() {
  while (!stopping_) {
    pollfd watch{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ while no client connects.
    if (::poll(&watch, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request = read_request(fd);
    {
      std::lock_guard lock(mutex_);
      // Stored before replying, so a client holding the reply finds its request listed.
      requests_.push_back(std::move(request));
    }
    size_t done = 0;
    while (done < reply_.bytes.size()) {
      const ssize_t n = ::send(fd, reply_.bytes.data() + done, reply_.bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace tarvo::testing
