#include "orgs/claude_root.h"

#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> claude_root_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home directory");
  return *profile / ".claude";
}

}  // namespace tarvo
