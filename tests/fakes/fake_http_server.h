// A scriptable HTTP/1.1 server on loopback that stands in for the skills
// platform and Jira in tests: canned answers per (method, path), handlers,
// delays, silence, and a record of every request it saw.
//
// Thread-safe: routes may be changed and requests read while it serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty when none
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;                    // wait before answering
  bool silent = false;                 // read the request, never answer
  bool close_without_answer = false;   // read the request, close the connection
  bool cut_body_short = false;         // announce the whole body, send half of it, close
  bool stall_mid_body = false;         // announce the whole body, send half of it, then nothing
  std::function<void()> mid_body = nullptr;  // when set: send half the body, call it, send the rest
  // Served instead of `body` when set: a large answer sent many times without
  // a copy (and the page faults of one) before each sending.
  std::shared_ptr<const std::string> shared_body = nullptr;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeHttpServer {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port).
  explicit FakeHttpServer(uint16_t port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::string base_url() const;
  uint16_t port() const { return port_; }

  // Exact path match (the query is ignored). A later route replaces an earlier one.
  void route(std::string method, std::string path, FakeResponse response);
  void route(std::string method, std::string path, FakeHandler handler);
  // Matches every path that starts with `path_prefix`; the longest prefix wins,
  // exact routes first.
  void route_prefix(std::string method, std::string path_prefix, FakeHandler handler);
  void clear_routes();

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Adds CORS headers for `origin` to every answer and answers OPTIONS preflights.
  void set_cors_origin(std::string origin);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace tarvo::testing
