// A loopback socket that answers each connection with scripted raw bytes, for
// the client cases an ordinary server cannot produce: a head without its body,
// a reason phrase of its own, a proxy that sees the absolute request target.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

struct ScriptedReply {
  std::string bytes;  // written as they stand once the request is read, then the connection closes
};

class ScriptedSocketServer {
 public:
  explicit ScriptedSocketServer(ScriptedReply reply);
  ~ScriptedSocketServer();

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // The raw request texts (head and body) received so far.
  std::vector<std::string> requests() const;

 private:
  void serve();

  ScriptedReply reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tarvo::testing
