// An HTTP/1.1 client with TLS (the system's CA bundle), proxies only from
// HTTP_PROXY / HTTPS_PROXY / ALL_PROXY / NO_PROXY (also lower case) and no
// User-Agent of its own. Each call builds its own connection; nothing is pooled.
//
// Thread-safe: calls share no state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tarvo {

// How long a transfer may go without progress unless the request says otherwise.
inline constexpr std::chrono::seconds kHttpStallLimit{60};

struct HttpRequest {
  std::string method = "GET";  // GET or POST
  std::string url;             // refused before sending unless http:// or https://
  // A value holding a control character is refused before sending.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Overall limit per request; none means no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // A transfer that moves no byte for this long (waiting for the answer
  // included) ends with ErrorKind::timeout. Whole seconds, at least one.
  std::chrono::seconds stall_limit = kHttpStallLimit;
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Sends the request and reads the whole answer, whatever its status. Failures
// carry a display text; a time-out has ErrorKind::timeout.
Result<HttpResponse> http_send(const HttpRequest& request);

// An answer whose head arrived; the body only when the caller asked for it.
struct HttpAnswer {
  HttpResponse response;            // status and headers; body when it was read
  bool body_read = false;           // false only when the caller declined the body
  std::optional<Error> body_error;  // the head arrived, reading the body failed
};

// Sends the request and waits for the answer's head; then reads the whole body
// only when `read_body(status)` says so (no function: always). A failure before
// the head is complete is the Result's error ("error sending request for url
// (<url>): <cause>"); one while reading the body is `body_error` ("error reading
// response body for url (<url>): <cause>"). Time-outs have ErrorKind::timeout.
Result<HttpAnswer> http_send_staged(const HttpRequest& request,
                                    const std::function<bool(int status)>& read_body = {});

// As http_send_staged, but the body is handed to `on_body` piece by piece as it
// arrives and is not kept (`response.body` stays empty). `on_body` answers false
// to stop the transfer; the answer then carries no `body_error`.
Result<HttpAnswer> http_send_streamed(const HttpRequest& request, const std::function<bool(int status)>& read_body,
                                      const std::function<bool(std::string_view piece)>& on_body);

// "<code> <reason phrase>" from a fixed table ("404 Not Found"), or
// "<code> <unknown status code>" for a code without one; never the server's wording.
std::string http_status_text(int status);

// The value of an Authorization header of the Basic scheme (RFC 7617).
std::string http_basic_auth(std::string_view user, std::string_view password);

// Adds a compact JSON body with Content-Type "application/json".
void http_set_json_body(HttpRequest& request, const Json& body);

}  // namespace tarvo
