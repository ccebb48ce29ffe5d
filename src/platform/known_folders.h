// The user's known folders: the profile ($HOME) and the roaming application
// data ($XDG_CONFIG_HOME, else $HOME/.config). Either may be unavailable.
#pragma once

#include <filesystem>
#include <optional>

namespace tarvo {

std::optional<std::filesystem::path> known_folder_profile();
std::optional<std::filesystem::path> known_folder_roaming_app_data();

}  // namespace tarvo
