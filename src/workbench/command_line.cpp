/*
 * Cuts a command line into words at white space and checks them against the system's argument
 * limits. Both functions walk the line by code point with the same white-space test, so the words
 * measured are the words later cut. That test must stay the same in both.
 */
#include "workbench/command_line.h"

#include <algorithm>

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
      // A moved-from string has unspecified contents, so it is cleared before the next word.
      word.clear();
      in_word = false;
    } else {
      // Copies all bytes of the code point, which may be several.
      word.append(line.substr(start, pos - start));
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

Result<std::vector<std::string>> command_words(std::string_view line, const ArgumentLimits& limits) {
  size_t total = sizeof(char*);  // the vector's closing null
  size_t longest = 0;
  size_t word = 0;
  bool in_word = false;
  const auto end_word = [&] {
    // Further blanks in a run add no empty word to the total.
    if (!in_word) return;
    total += argument_cost(word);
    longest = std::max(longest, word);
    word = 0;
    in_word = false;
  };
  for (size_t pos = 0; pos < line.size();) {
    const size_t start = pos;
    if (is_white_space(next_code_point(line, pos))) {
      end_word();
    } else {
      word += pos - start;
      in_word = true;
    }
  }
  end_word();
  // The extra byte is the closing null: "make" takes 5 bytes.
  if (longest + 1 > limits.per_argument) {
    return fail("Comando demasiado largo: un argumento ocupa " + std::to_string(longest + 1) +
                " bytes y el sistema admite " + std::to_string(limits.per_argument) + " por argumento");
  }
  if (total > limits.total) {
    return fail("Comando demasiado largo: sus argumentos ocupan " + std::to_string(total) +
                " bytes y el sistema admite " + std::to_string(limits.total));
  }
  return split_command_line(line);
}

}  // namespace tarvo
