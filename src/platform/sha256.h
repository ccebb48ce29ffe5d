// SHA-256 digests as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// 64 lower-case hex digits, two per byte, high nibble first. Cannot fail.
std::string sha256_hex(std::string_view bytes);

}  // namespace tarvo
