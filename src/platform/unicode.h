// Unicode character properties and case mapping of UTF-8 text.
// Invalid UTF-8 sequences are taken as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// Full lower-case mapping (one character may become several), without locale
// tailoring.
std::string to_lower_full(std::string_view text);

// The White_Space property (tab, line feed, blank, no-break space, ...).
bool is_white_space(char32_t c);
// The Alphabetic property, or a number (decimal digit, letter number, other number).
bool is_alphanumeric(char32_t c);

// Decodes the character at `pos` and moves `pos` past it.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace tarvo
