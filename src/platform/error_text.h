// Display texts of system errors: the system's message followed by
// " (os error N)", the form every file-system failure is reported in.
#pragma once

#include <string>
#include <system_error>

namespace tarvo {

std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& ec);
// The text of errno as it stands right now.
std::string last_io_error_text();

}  // namespace tarvo
