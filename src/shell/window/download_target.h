// Where a file the page downloads is saved: the user's download folder, under
// the name the page suggested, never over an existing file. Pure file-system
// logic, shared by the window and its tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

// The download folder: `xdg_download` (what the XDG user-dirs setting names)
// unless it is empty or the home folder itself, which is what an unset entry
// reads as; then "<home>/Downloads".
std::filesystem::path download_folder(const std::string& xdg_download, const std::filesystem::path& home);

// The suggested name reduced to a plain file name: no folders, no leading
// dots that would hide it, no control characters; "descarga" when nothing is left.
std::string plain_download_name(std::string_view suggested);

// `folder / name`, or the first free "stem (n).ext" beside it when that exists.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace tarvo
