// UTF-8 checks and lossy conversion of bytes to text.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

bool is_valid_utf8(std::string_view bytes);
// Length of the valid UTF-8 sequence that starts at `i` (1 for ASCII), or 0
// when none starts there.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

// Text from bytes with every invalid UTF-8 sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as the Unicode standard recommends).
std::string bytes_to_text_lossy(std::string_view bytes);

}  // namespace tarvo
