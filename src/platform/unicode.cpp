/*
 * Wraps ICU for decoding, encoding, lower-casing and character classes. The single-character
 * functions work on UTF-8 directly through ICU's macros, while to_lower_full goes through UTF-16
 * buffers sized for the worst case up front, so no step has to be retried. Lengths and positions
 * pass through int32_t, which limits how long a text may be.
 */
#include "platform/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace tarvo {

// `pos` must be below text.size(), since the macro reads the first byte before it checks the end.
char32_t next_code_point(std::string_view text, size_t& pos) {
  UChar32 c;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<size_t>(i);
  return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // Surrogates and values above U+10FFFF cannot be encoded and become U+FFFD.
  if (error) {
    out += "\xEF\xBF\xBD";
  } else {
    out.append(buffer, static_cast<size_t>(length));
  }
}

std::string to_lower_full(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 -> UTF-16, lower-case, and back.
  std::vector<UChar> wide(text.size() + 1);
  int32_t wide_length = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // A failed step gives the text back unchanged, invalid bytes included.
  if (U_FAILURE(status)) return std::string(text);

  std::vector<UChar> lowered(static_cast<size_t>(wide_length) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(),
                                              wide_length, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  // A UTF-16 unit needs at most three UTF-8 bytes. For "A", `wide` has room for 2 units, `lowered`
  // for 4 and `out` for 3 bytes, cut to 1 below.
  std::string out(static_cast<size_t>(lowered_length) * 3, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lowered.data(), lowered_length, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(out_length));
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(code)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace tarvo
