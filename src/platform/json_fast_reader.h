// A quick first pass for parse_json: it walks the text once and drives the
// same events as nlohmann's SAX parser (null, boolean, number_integer,
// number_unsigned, number_float, string, key, start/end_object,
// start/end_array). It takes only text that nlohmann's reader takes, with the
// same values; anything else (a syntax error, a BOM, a NUL after the value, a
// double out of range, an event handler that refuses) makes it give up and
// leave the text to nlohmann's reader, which words the error.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/json.h"
#include "platform/text.h"

namespace tarvo {

namespace json_fast {

static_assert(std::endian::native == std::endian::little, "the string scan reads bytes in little-endian order");

inline bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past the bytes a string takes as they are: not '"', '\\', below 0x20 or above 0x7F.
inline const char* skip_plain(const char* p, const char* end) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
    // Each test flags its first matching byte exactly; later flags may be
    // spurious, so only the lowest one is used.
    const uint64_t hits = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                          ((backslash - ones) & ~backslash) | word;
    if (hits & highs) return p + std::countr_zero(hits & highs) / 8;
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    ++p;
  }
  return p;
}

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p`, or -1.
inline int read_hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

inline void append_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <class Events>
class Reader {
 public:
  Reader(std::string_view text, Events& events) : p_(text.data()), end_(text.data() + text.size()), events_(events) {}

  bool run() {
    // Each level open: true for an object, false for an array.
    std::vector<bool> open;
    for (;;) {
      skip_blanks();
      if (p_ == end_) return false;
      bool complete = true;  // false when a container just opened and awaits its first value
      switch (*p_) {
        case '{':
          ++p_;
          if (!events_.start_object(static_cast<size_t>(-1))) return false;
          skip_blanks();
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            if (!events_.end_object()) return false;
          } else {
            open.push_back(true);
            if (!read_key()) return false;
            complete = false;
          }
          break;
        case '[':
          ++p_;
          if (!events_.start_array(static_cast<size_t>(-1))) return false;
          skip_blanks();
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            if (!events_.end_array()) return false;
          } else {
            open.push_back(false);
            complete = false;
          }
          break;
        case '"': {
          std::string value;
          if (!read_string(value) || !events_.string(value)) return false;
          break;
        }
        case 't':
          if (!literal("true") || !events_.boolean(true)) return false;
          break;
        case 'f':
          if (!literal("false") || !events_.boolean(false)) return false;
          break;
        case 'n':
          if (!literal("null") || !events_.null()) return false;
          break;
        default:
          if (!read_number()) return false;
      }
      if (!complete) continue;
      // After a value: close what ends here, up to the next value.
      for (;;) {
        skip_blanks();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == ',') {
          if (open.back() && !read_key()) return false;
          break;
        }
        if (c == (open.back() ? '}' : ']')) {
          if (!(open.back() ? events_.end_object() : events_.end_array())) return false;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  void skip_blanks() {
    while (p_ < end_ && is_blank(*p_)) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A member's name and its colon.
  bool read_key() {
    skip_blanks();
    std::string key;
    if (p_ == end_ || *p_ != '"' || !read_string(key) || !events_.key(key)) return false;
    skip_blanks();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // From the opening quote at p_ past the closing one. Text without escapes
  // is copied once, as a slice.
  bool read_string(std::string& out) {
    const char* const start = ++p_;
    const char* copied = start;
    bool escaped = false;
    for (;;) {
      const char* q = skip_plain(p_, end_);
      if (q == end_) return false;
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"') {
        if (escaped) {
          out.append(copied, q);
        } else {
          out.assign(start, q);
        }
        p_ = q + 1;
        return true;
      }
      if (c >= 0x80) {
        // Well-formed as RFC 3629 has it, as nlohmann checks.
        const size_t length = utf8_sequence_length(std::string_view(q, static_cast<size_t>(end_ - q)), 0);
        if (length == 0) return false;
        p_ = q + length;
        continue;
      }
      if (c != '\\') return false;  // a raw control byte
      if (!escaped) {
        out.reserve(static_cast<size_t>(q - start) + 16);
        escaped = true;
      }
      out.append(copied, q);
      if (end_ - q < 2) return false;
      const char kind = q[1];
      p_ = q + 2;
      switch (kind) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int cp = read_hex4(p_, end_);
          if (cp < 0) return false;
          p_ += 4;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a low surrogate's escape may follow.
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            const int low = read_hex4(p_ + 2, end_);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_code_point(out, static_cast<uint32_t>(cp));
          break;
        }
        default:
          return false;
      }
      copied = p_;
    }
  }

  // JSON's number grammar; a token without '.', 'e' or 'E' is an integer
  // unless its type cannot hold it, as nlohmann reads it.
  bool read_number() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_++ != '0') {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      fraction = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      fraction = true;
    }
    if (!fraction) {
      if (negative) {
        int64_t value;
        const auto [at, ec] = std::from_chars(start, p_, value);
        if (ec == std::errc() && at == p_) return events_.number_integer(value);
      } else {
        uint64_t value;
        const auto [at, ec] = std::from_chars(start, p_, value);
        if (ec == std::errc() && at == p_) return events_.number_unsigned(value);
      }
    }
    double value;
    const auto [at, ec] = std::from_chars(start, p_, value);
    // Beyond a double's range, above or below: nlohmann's reader keeps its own answer there.
    if (ec != std::errc() || at != p_) return false;
    static const std::string no_text;
    return events_.number_float(value, no_text);
  }

  const char* p_;
  const char* const end_;
  Events& events_;
};

}  // namespace json_fast

// True when the whole text was read and every event taken; false when the
// fast reader gave up, whatever events it had already sent.
template <class Events>
bool read_json_fast(std::string_view text, Events& events) {
  return json_fast::Reader<Events>(text, events).run();
}

// parse_json's two readers apart, for tests that hold one against the other:
// the fast reader alone (nullopt where it gives up) and nlohmann's alone.
std::optional<Json> parse_json_fast_only(std::string_view text, size_t max_nesting);
Result<Json> parse_json_nlohmann_only(std::string_view text, size_t max_nesting);

}  // namespace tarvo
