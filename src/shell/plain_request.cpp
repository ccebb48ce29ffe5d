#include "shell/plain_request.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvo {

namespace {

// Far inside the general parser's own head limit, so a head it would refuse
// for its size never gets here.
constexpr size_t kPlainHeadLimit = 4096;
// A length of more digits is the general parser's to judge (overflow).
constexpr size_t kLengthDigits = 15;

// Byte classes, one table lookup per byte.
constexpr uint8_t kToken = 1;   // of a field name or method
constexpr uint8_t kValue = 2;   // printable, space or tab: of a field value
constexpr uint8_t kTarget = 4;  // printable but space: of a target

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0x20; c < 0x7f; ++c) {
    table[static_cast<size_t>(c)] = c == ' ' ? kValue : static_cast<uint8_t>(kValue | kTarget);
  }
  table['\t'] = kValue;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] |= kToken;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<size_t>(c)] |= kToken;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<size_t>(c)] |= kToken;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] |= kToken;
  return table;
}();

bool is(char c, uint8_t kind) { return (kClasses[static_cast<unsigned char>(c)] & kind) != 0; }

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

// Whether any byte of `word` is below `lowest` (at most 0x80) or above 0x7e.
bool outside(uint64_t word, uint64_t lowest) {
  const uint64_t below = (word - kOnes * lowest) & ~word & kHighs;
  const uint64_t above = ((word + kOnes) | word) & kHighs;
  return (below | above) != 0;
}

// Whether every byte of [p, end) is of `kind`, whose bytes are all within
// `lowest`..0x7e: eight at a time, a byte at a time only where some byte
// is outside that range (a tab in a value).
bool all_of(const char* p, const char* end, uint8_t kind, uint64_t lowest) {
  const auto word_of = [kind, lowest](const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (!outside(word, lowest)) return true;
    for (int i = 0; i < 8; ++i) {
      if (!is(at[i], kind)) return false;
    }
    return true;
  };
  if (end - p < 8) {
    for (; p < end; ++p) {
      if (!is(*p, kind)) return false;
    }
    return true;
  }
  for (; end - p > 8; p += 8) {
    if (!word_of(p)) return false;
  }
  // The last eight bytes, some of them perhaps seen already.
  return word_of(end - 8);
}

// `lower` is lower-case letters and '-'; of the printable bytes of a name or
// value, only the same letter in either case and '-' itself match those once
// 0x20 is set.
// Compared eight bytes at a time, the last eight overlapping.
bool same_name(std::string_view name, std::string_view lower) {
  const size_t size = name.size();
  if (size != lower.size()) return false;
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) {
      if ((name[i] | 0x20) != lower[i]) return false;
    }
    return true;
  }
  const auto differs = [&name, &lower](size_t at) {
    uint64_t given, wanted;
    std::memcpy(&given, name.data() + at, sizeof given);
    std::memcpy(&wanted, lower.data() + at, sizeof wanted);
    return (given | kOnes * 0x20) != wanted;
  };
  for (size_t at = 0; at + 8 < size; at += 8) {
    if (differs(at)) return false;
  }
  return !differs(size - 8);
}

}  // namespace

PlainRequest read_plain_request(std::string_view bytes, BridgeRequest& into) {
  const char* p = bytes.data();
  const char* const limit = p + std::min(bytes.size(), kPlainHeadLimit);

  const char* const method_start = p;
  while (p < limit && *p >= 'A' && *p <= 'Z') ++p;
  if (p == method_start || p == limit || *p != ' ') return {};
  const std::string_view method(method_start, static_cast<size_t>(p - method_start));
  const char* const target_start = ++p;
  p = static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(limit - p)));
  if (p == nullptr || p == target_start || !all_of(target_start, p, kTarget, 0x21)) return {};
  const std::string_view target(target_start, static_cast<size_t>(p - target_start));
  constexpr std::string_view kVersion = " HTTP/1.1\r\n";
  if (static_cast<size_t>(limit - p) < kVersion.size() || std::string_view(p, kVersion.size()) != kVersion) return {};
  p += kVersion.size();

  std::string_view host, origin, authorization, content_type, fetch_site;
  int hosts = 0, origins = 0, authorizations = 0, content_types = 0, fetch_sites = 0, connections = 0;
  PlainRequest plain;
  for (;;) {
    if (limit - p < 2) return {};
    if (p[0] == '\r' && p[1] == '\n') break;  // the blank line: the head's end
    // A line that starts with a space or tab (a folded line) has no name.
    const char* const name_start = p;
    while (p < limit && is(*p, kToken)) ++p;
    if (p == name_start || p == limit || *p != ':') return {};
    const std::string_view name(name_start, static_cast<size_t>(p - name_start));
    ++p;
    while (p < limit && (*p == ' ' || *p == '\t')) ++p;
    const char* const value_start = p;
    p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(limit - p)));
    if (p == nullptr || limit - p < 2 || p[1] != '\n' || !all_of(value_start, p, kValue, 0x20)) return {};
    const char* value_end = p;
    while (value_end > value_start && (value_end[-1] == ' ' || value_end[-1] == '\t')) --value_end;
    const std::string_view value(value_start, static_cast<size_t>(value_end - value_start));
    p += 2;
    const auto keep_first = [&value](int& seen, std::string_view& kept) {
      if (seen++ == 0) kept = value;
    };
    switch (name.size()) {
      case 4:
        if (same_name(name, "host")) keep_first(hosts, host);
        break;
      case 6:
        if (same_name(name, "origin")) keep_first(origins, origin);
        break;
      case 7:
        // A protocol switch is the general parser's.
        if (same_name(name, "upgrade")) return {};
        break;
      case 10:
        // The one Connection field browsers send, or its opposite; lists and
        // other options are the general parser's.
        if (same_name(name, "connection")) {
          if (connections++ > 0) return {};
          if (same_name(value, "close")) {
            plain.keep_alive = false;
          } else if (!same_name(value, "keep-alive")) {
            return {};
          }
        }
        break;
      case 12:
        if (same_name(name, "content-type")) keep_first(content_types, content_type);
        break;
      case 13:
        if (same_name(name, "authorization")) keep_first(authorizations, authorization);
        break;
      case 14:
        if (same_name(name, "sec-fetch-site")) {
          keep_first(fetch_sites, fetch_site);
        } else if (same_name(name, "content-length")) {
          if (plain.content_length || value.empty() || value.size() > kLengthDigits) return {};
          uint64_t length = 0;
          for (const char c : value) {
            if (c < '0' || c > '9') return {};
            length = length * 10 + static_cast<uint64_t>(c - '0');
          }
          plain.content_length = length;
        }
        break;
      case 16:
        if (same_name(name, "proxy-connection")) return {};
        break;
      case 17:
        if (same_name(name, "transfer-encoding")) return {};
        break;
      default:
        break;
    }
  }
  const size_t head_size = static_cast<size_t>(p + 2 - bytes.data());
  const uint64_t length = plain.content_length.value_or(0);
  if (bytes.size() - head_size < length) return {};

  into.method.assign(method);
  into.target.assign(target);
  into.host.assign(host);
  if (origins > 0) into.origin.emplace(origin);
  into.repeated_host_or_origin = hosts > 1 || origins > 1;
  into.authorization.assign(authorization);
  into.content_type.assign(content_type);
  into.fetch_site.assign(fetch_site);
  plain.head_size = head_size;
  plain.body_size = static_cast<size_t>(length);
  plain.head_method = method == "HEAD";
  return plain;
}

}  // namespace tarvo
