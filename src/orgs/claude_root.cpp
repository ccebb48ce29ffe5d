/*
 * Derives the Claude Code folder and the link record's location from the user's known folders,
 * failing with a fixed text when the system gives none.
 */
#include "orgs/claude_root.h"

#include "platform/known_folders.h"

namespace tarvo {

Result<std::filesystem::path> claude_root_dir() {
  auto profile = known_folder_profile();
  if (!profile) return fail("Cannot determine home directory");
  return *profile / ".claude";
}

Result<std::unique_ptr<MadeLinks>> load_made_links() {
  auto roaming = known_folder_roaming_app_data();
  if (!roaming) return fail("Cannot determine config directory");
  return MadeLinks::load(*roaming / "tarvo-dev" / "archive-links");
}

}  // namespace tarvo
