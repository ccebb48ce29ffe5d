// Checks a request must pass before anything is sent, and the display texts of
// HTTP failures. Shared by the client implementation and its tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/result.h"

namespace tarvo {

struct CheckedUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;
};

// Refuses an address that does not parse, holds a NUL or another control
// character, or whose scheme is not http/https,
// a header name that is not a token, and a header value holding a control
// character (so a value with a line break cannot add a header of its own).
// The texts never quote a header's value: it may be a secret.
Result<CheckedUrl> check_http_request(const HttpRequest& request);

// ASCII case-insensitive comparison of header names.
bool http_header_name_equals(std::string_view a, std::string_view b);

// "builder error for url (<url>): <cause>"
std::string http_builder_error_text(std::string_view url, std::string_view cause);
// "error sending request for url (<url>): <cause>"
std::string http_send_error_text(std::string_view url, std::string_view cause);
// "error reading response body for url (<url>): <cause>"
std::string http_body_error_text(std::string_view url, std::string_view cause);

}  // namespace tarvo
