#include "workbench/command_line.h"

#include "platform/unicode.h"

namespace tarvo {

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t pos = 0; pos < line.size();) {
    const size_t start = pos;
    const char32_t c = next_code_point(line, pos);
    if (is_white_space(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word.append(line.substr(start, pos - start));
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace tarvo
