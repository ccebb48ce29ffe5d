// Random names and keys: the one place this program draws random digits.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace tarvo {

// `letters` characters from [0-9a-z], for names that must not collide with
// another writer's (temporary files, staging folders). Not for secrets.
std::string random_name(size_t letters);

// `bytes` bytes from the system's random source as hexadecimal digits (two per
// byte), for secrets; fails when the source gives none.
Result<std::string> random_secret_hex(size_t bytes);

}  // namespace tarvo
