/*
 * Checks and repairs UTF-8 in alternating steps: skip_ascii jumps over plain ASCII, then
 * valid_sequence_length judges the sequence it stopped at. Validation ends at the first bad
 * sequence, while the lossy conversion replaces it and steps on by `maximal`. No state is kept
 * between calls.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace tarvo {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when none starts
// there; `maximal` receives the length of the maximal invalid subpart then.
size_t valid_sequence_length(std::string_view s, size_t i, size_t& maximal) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  maximal = 1;
  if (lead < 0x80) return 1;
  size_t need;
  // The first continuation byte has a narrower range after four leads, which bars overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t b = byte(i + k);
    const uint8_t min = (k == 1) ? lo : 0x80;
    const uint8_t max = (k == 1) ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // For E2 82 41 this stops at 2, so one replacement covers E2 82 and the 41 survives.
    maximal = k + 1;
  }
  return need + 1;
}

// Moves `i` past a run of ASCII bytes, eight at a time where it can.
void skip_ascii(std::string_view s, size_t& i) {
  while (i + 8 <= s.size()) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A non-ASCII byte has its top bit set, so byte order does not matter here.
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0, maximal = 0;
  for (skip_ascii(bytes, i); i < bytes.size(); skip_ascii(bytes, i)) {
    const size_t n = valid_sequence_length(bytes, i, maximal);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// `i` must lie inside `bytes`: the lead byte is read unchecked.
size_t utf8_sequence_length(std::string_view bytes, size_t i) {
  size_t maximal = 0;
  return valid_sequence_length(bytes, i, maximal);
}

std::string bytes_to_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, maximal = 0, copied = 0;
  for (skip_ascii(bytes, i); i < bytes.size(); skip_ascii(bytes, i)) {
    const size_t n = valid_sequence_length(bytes, i, maximal);
    if (n == 0) {
      // Valid bytes are copied in runs: 61 FF 62 appends 61 here, and the last append brings 62.
      out.append(bytes.substr(copied, i - copied));
      out += "\xEF\xBF\xBD";
      i += maximal;
      copied = i;
    } else {
      i += n;
    }
  }
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace tarvo
