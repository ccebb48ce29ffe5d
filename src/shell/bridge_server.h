// The loopback HTTP/1.1 server that carries the bridge: keep-alive
// connections, a size limit on bodies, time limits on idle and slow peers, and
// the /events stream. One malformed or stalled connection never stops the
// others.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/result.h"
#include "shell/bridge.h"
#include "shell/events.h"

namespace tarvo {

class BridgeServer {
 public:
  static constexpr size_t kBodyLimit = 64 * 1024 * 1024;

  BridgeServer(Bridge& bridge, EventHub& events);
  ~BridgeServer();

  // Binds 127.0.0.1:`port` (0: any free port) and answers the bound port.
  Result<uint16_t> listen(uint16_t port);
  // Starts accepting on `threads` I/O threads of its own.
  void start(int threads);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo
