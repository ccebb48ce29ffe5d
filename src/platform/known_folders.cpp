#include "platform/known_folders.h"

#include <cstdlib>
#include <string_view>

namespace tarvo {
namespace {

// Only absolute values count: a relative $HOME would put data wherever the
// process happens to run.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || std::string_view(value).empty() || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> known_folder_profile() { return absolute_env("HOME"); }

std::optional<std::filesystem::path> known_folder_roaming_app_data() {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return config;
  if (auto home = known_folder_profile()) return *home / ".config";
  return std::nullopt;
}

}  // namespace tarvo
