// The line split the workbench reads command output with: a line ends at
// "\n", which is removed together with one "\r" just before it; a final "\n"
// starts no further line and an empty text has no line. With
// `cr_ends_last_line`, a "\r" closing an unterminated last line goes too.
#pragma once

#include <string_view>

namespace tarvo {

template <class Visit>
void for_each_line(std::string_view text, Visit&& visit, bool cr_ends_last_line = false) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if ((next != end || cr_ends_last_line) && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    start = next;
  }
}

}  // namespace tarvo
