// Command lines typed by the user (build and test commands): cut into words
// at runs of white space, the first word being the program. There is no
// quoting and no escaping, and no shell ever sees the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/argument_limits.h"
#include "platform/result.h"

namespace tarvo {

// White space is every Unicode White_Space character (blank, tab, line end,
// no-break space, ...). Leading and trailing white space yields no word.
std::vector<std::string> split_command_line(std::string_view line);

// The words of `line` when a program can be started with them, else an error
// text saying which limit they pass. The line is measured before it is cut,
// so a line of millions of words never becomes a vector of them.
Result<std::vector<std::string>> command_words(std::string_view line, const ArgumentLimits& limits);

}  // namespace tarvo
