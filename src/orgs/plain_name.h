// Names that callers hand in and that become one file or folder name below the
// Claude Code folder must be exactly one plain component, so they can never
// reach outside their folder.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace tarvo {

// Not empty, not "." or "..", and without "/", "\", ":" or NUL.
bool is_plain_name(std::string_view name);

// Fails with "Invalid name '<name>': must be a single file or folder name".
Status check_plain_name(std::string_view name);

}  // namespace tarvo
