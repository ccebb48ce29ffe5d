#include "orgs/plain_name.h"

#include <string>

namespace tarvo {

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would cut the name short at the system call ("\0x" would name the
  // folder itself), and no file name can hold one anyway.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Status check_plain_name(std::string_view name) {
  if (is_plain_name(name)) return {};
  return fail("Invalid name '" + std::string(name) + "': must be a single file or folder name");
}

}  // namespace tarvo
