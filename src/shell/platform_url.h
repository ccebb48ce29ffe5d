// The skills platform origin a user may choose at start (--platform-url or
// TARVO_PLATFORM_URL). The page sends its bearer tokens there, so only a bare
// http or https origin is taken.
#pragma once

#include <string>

#include "platform/result.h"

namespace tarvo {

// "https://host[:port]" with no path, query, fragment or user part (a lone
// trailing "/" is dropped); anything else is refused with a message naming
// the value and the expected form.
Result<std::string> platform_origin(const std::string& text);

}  // namespace tarvo
