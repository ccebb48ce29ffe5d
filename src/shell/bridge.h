// The bridge between the interface and the native side, free of transport:
// given one HTTP request it decides the answer (an asset, a command's answer,
// an authorisation failure) or that the request opens the event stream.
//
//   GET  /<path>            embedded assets (no key needed)
//   POST /ipc/<name>        Authorization: Bearer <key>; JSON arguments or raw bytes
//   GET  /events            Authorization: Bearer <key>; JSON lines, one per event
//
// Thread-safe: `handle` may be called from any number of I/O threads; the
// completion may run on any thread, exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"

namespace tarvo {

struct BridgeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string host;
  std::string origin;  // empty when absent
  std::string authorization;
  std::string content_type;  // empty when absent
  std::string body;
};

struct BridgeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, PluginHost& plugins, const AssetSource& assets, std::string key);

  // The port the server listens on; Host and Origin are checked against it.
  void set_port(uint16_t port) { port_ = port; }

  enum class Route { answered, event_stream };
  // Either calls `done` exactly once (now or later, from any thread) and
  // answers `answered`, or answers `event_stream` without calling it.
  Route handle(const BridgeRequest& request, std::function<void(BridgeResponse)> done);

 private:
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::string& origin) const;
  bool key_matches(const std::string& authorization) const;
  void handle_ipc(const BridgeRequest& request, const std::string& name,
                  std::function<void(BridgeResponse)> done);

  Dispatcher& dispatcher_;
  PluginHost& plugins_;
  const AssetSource& assets_;
  std::string key_;
  uint16_t port_ = 0;
};

// The answer form of the bridge: 200 with the value as compact JSON, or 400
// with the error text as a JSON string.
BridgeResponse answer_response(const Answer& answer);

}  // namespace tarvo
