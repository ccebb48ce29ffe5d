// UTF-8 checks and lossy conversion of bytes to text.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

bool is_valid_utf8(std::string_view bytes);

// Text from bytes with every invalid UTF-8 sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as the Unicode standard recommends).
std::string bytes_to_text_lossy(std::string_view bytes);

}  // namespace tarvo
