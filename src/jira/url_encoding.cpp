/*
 * Escapes text byte by byte for use in a URL, keeping more punctuation in query values than in
 * path segments, where even "." is escaped.
 */
#include "jira/url_encoding.h"

#include <algorithm>

#include "platform/hex.h"

namespace tarvo {
namespace {

// Compares ASCII ranges, so the locale plays no part and bytes from 0x80 up never count as
// letters.
bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_percent(std::string& out, unsigned char byte) {
  out += '%';
  append_hex(out, byte, HexCase::upper);
}

// Bytes a UTF-8 character starting with `lead` takes; an invalid lead byte stands alone.
size_t utf8_length(unsigned char lead) {
  // The high bits of the lead byte give the length: 0xC3 matches 110xxxxx and announces 2 bytes.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string encode_query_char(std::string_view utf8_char) {
  std::string out;
  for (unsigned char byte : utf8_char) {
    if (byte == ' ') {
      out += '+';
    } else if (is_alnum(byte) || std::string_view("-_.~!'()*").find(static_cast<char>(byte)) != std::string_view::npos) {
      out += static_cast<char>(byte);
    } else {
      append_percent(out, byte);
    }
  }
  return out;
}

std::string encode_jql_query(std::string_view jql) {
  std::string out;
  out.reserve(jql.size());
  size_t i = 0;
  while (i < jql.size()) {
    // A character broken off at the end yields the bytes that are left: a final 0xE2 asks for 3,
    // gets 1 and comes out as "%E2".
    const size_t length = std::min(utf8_length(static_cast<unsigned char>(jql[i])), jql.size() - i);
    out += encode_query_char(jql.substr(i, length));
    i += length;
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (unsigned char byte : segment) {
    if (is_alnum(byte) || byte == '-' || byte == '_') {
      out += static_cast<char>(byte);
    } else {
      append_percent(out, byte);
    }
  }
  return out;
}

}  // namespace tarvo
