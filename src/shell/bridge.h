// The bridge between the interface and the native side, free of transport:
// given one HTTP request it decides the answer (an asset, a command's answer,
// an authorisation failure) or that the request opens the event stream.
//
//   GET  /<path>            embedded assets (no key needed)
//   POST /ipc/<name>        Authorization: Bearer <key>; JSON arguments or raw bytes
//   GET  /events            Authorization: Bearer <key>; JSON lines, one per event
//
// A large argument body is parsed on a worker, so a caller's thread is not
// held up for long.
//
// A request is judged on its head first (`answer_head`): refusals and assets
// need no body, so a transport reads a body only for a request that will use it.
//
// Thread-safe: `answer_head` and `handle` may be called from any number of I/O
// threads; the completion may run on any thread, exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/dispatcher.h"
#include "shell/assets.h"
#include "shell/plugins.h"

namespace tarvo {

struct BridgeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string host;
  std::optional<std::string> origin;  // nullopt when absent
  // Host or Origin given more than once: no single address to check.
  bool repeated_host_or_origin = false;
  std::string authorization;
  std::string content_type;  // empty when absent
  std::string fetch_site;    // Sec-Fetch-Site; empty when absent
  std::string body;
  // Held for as long as the body is; the transport's count of body memory.
  std::shared_ptr<void> body_lease;
};

struct BridgeResponse {
  int status = 200;
  // A text that lives as long as the program (a media type is one of a few):
  // an answer copies no type.
  std::string_view content_type;
  std::string body;
  // "Cache-Control: no-store": the answer of a command is never kept.
  bool no_store = false;
};

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, PluginHost& plugins, const AssetSource& assets, std::string key);

  // The port the server listens on; Host and Origin are checked against it.
  void set_port(uint16_t port);

  // The answer decided by the head alone (method, target and headers; the
  // body is not looked at): a refusal, or an asset. Nullopt when the request
  // is an authorised call or event stream, whose body is to be read and the
  // request handed to `handle`.
  std::optional<BridgeResponse> answer_head(const BridgeRequest& head) const;

  // What `judge_head` found a head to be when it let it through; only the
  // bridge makes one, so a request is never handled as admitted unjudged.
  class Admitted {
   public:
    bool events() const { return events_; }

   private:
    friend class Bridge;
    explicit Admitted(bool events) : events_(events) {}
    bool events_;
  };
  // `answer_head`'s decision, with what it admitted kept: a transport that
  // judged the head hands this to `handle` rather than have it judged again.
  std::variant<BridgeResponse, Admitted> judge_head(const BridgeRequest& head) const;

  enum class Route { answered, event_stream };
  // Either calls `done` exactly once (now or later, from any thread) and
  // answers `answered`, or answers `event_stream` without calling it.
  // `request` is either taken or no longer looked at once this returns, so a
  // transport may reuse it.
  Route handle(BridgeRequest&& request, std::function<void(BridgeResponse)> done);
  // The same for a request whose head `judge_head` admitted.
  Route handle(BridgeRequest&& request, Admitted admitted, std::function<void(BridgeResponse)> done);

 private:
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::optional<std::string>& origin) const;
  bool key_matches(const std::string& authorization) const;
  void handle_ipc(BridgeRequest&& request, const std::string& name, std::function<void(BridgeResponse)> done);
  // Reads the arguments from the body, then calls the command.
  void call(const BridgeRequest& request, const std::string& name, std::function<void(BridgeResponse)> done);

  Dispatcher& dispatcher_;
  PluginHost& plugins_;
  const AssetSource& assets_;
  // What Host, Origin and Authorization must read, spelled out once.
  std::string expected_authorization_;
  std::string allowed_hosts_[2];
  std::string allowed_origins_[2];
  // Large argument bodies are parsed here, not on the caller's (I/O) thread.
  ElasticPool parsers_{1};
};

// Argument bodies up to this size are parsed where they arrive.
inline constexpr size_t kParseInPlaceLimit = 64 * 1024;

// The answer form of the bridge: 200 with the value as compact JSON, or 400
// with the error text as a JSON string.
BridgeResponse answer_response(const Answer& answer);
// The same, taking a written answer's text instead of copying it.
BridgeResponse answer_response(Answer&& answer);

}  // namespace tarvo
