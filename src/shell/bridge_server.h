// The loopback HTTP/1.1 server that carries the bridge: keep-alive
// connections, a size limit on bodies, time limits on idle and slow peers, and
// the /events stream. One malformed or stalled connection never stops the
// others.
//
// A request is judged on its head: a refusal or an asset is answered without
// reading the body (the connection then closes when a body was announced), so
// only the key's holder can make the server hold a body, and the bodies being
// read at once share one bounded budget. Every descriptor it opens is
// close-on-exec, so processes the program starts cannot accept on its port.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/events.h"
#include "platform/result.h"
#include "shell/bridge.h"

namespace tarvo {

class BridgeServer {
 public:
  static constexpr size_t kBodyLimit = 64 * 1024 * 1024;
  // What the bodies being read at once may hold together; a request whose body
  // does not fit waits for others to finish.
  static constexpr size_t kBodyBudget = 2 * kBodyLimit;

  BridgeServer(Bridge& bridge, EventHub& events);
  ~BridgeServer();

  // Binds 127.0.0.1:`port` (0: any free port) and answers the bound port.
  Result<uint16_t> listen(uint16_t port);
  // Starts accepting on `threads` I/O threads of its own; fails with the
  // thread factory's text when the system refuses one (those already started
  // stop with the server).
  Status start(int threads);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo
