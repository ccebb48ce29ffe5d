// The common request read without the general HTTP parser: an HTTP/1.1 head
// of printable fields with at most one Content-Length and one Connection of
// "keep-alive" or "close", whole in the buffer together with its body.
// Anything else (a coding, other connection options, folded or unusual
// bytes, a second length, a head or body not yet whole) is left to
// the general parser, which then sees the bytes untouched; so every framing
// rule is that parser's, and this only takes the requests where both agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/bridge.h"

namespace tarvo {

struct PlainRequest {
  size_t head_size = 0;  // 0: not a plain request; `into` is left as it was
  size_t body_size = 0;  // follows the head in the bytes given
  std::optional<uint64_t> content_length;  // nullopt: no Content-Length field
  bool head_method = false;
  bool keep_alive = true;  // false: "Connection: close"
};

// Fills the head's method, target and judged fields into `into` (the first of
// each field, Host and Origin counted), not its body.
PlainRequest read_plain_request(std::string_view bytes, BridgeRequest& into);

}  // namespace tarvo
