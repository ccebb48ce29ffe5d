// Hexadecimal digits of bytes: the one place this program writes them.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

enum class HexCase { lower, upper };

// The two digits of `byte`, high first, appended to `out`.
inline void append_hex(std::string& out, unsigned char byte, HexCase letters = HexCase::lower) {
  const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Two digits per byte of `bytes`, in order.
inline std::string hex(std::string_view bytes, HexCase letters = HexCase::lower) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) append_hex(out, static_cast<unsigned char>(c), letters);
  return out;
}

}  // namespace tarvo
