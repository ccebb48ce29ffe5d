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

// Two digits per byte of `bytes`, in order, written in one step.
inline void append_hex(std::string& out, std::string_view bytes, HexCase letters = HexCase::lower) {
  const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  const size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* to = out.data() + at;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *to++ = digits[byte >> 4];
    *to++ = digits[byte & 0x0F];
  }
}

// Two digits per byte of `bytes`, in order.
inline std::string hex(std::string_view bytes, HexCase letters = HexCase::lower) {
  std::string out;
  append_hex(out, bytes, letters);
  return out;
}

}  // namespace tarvo
