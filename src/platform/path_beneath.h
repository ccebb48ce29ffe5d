// Where a relative path really leads below a folder, links followed the way the
// kernel follows them, refusing every route that leaves the folder: a ".." above
// it, a link whose target lies elsewhere, a loop of links. Paths written on
// behalf of an archive go through this, so that links the archive itself made
// (`d -> .` then `d/up -> ..`) cannot carry a later entry outside.
//
// Thread-safe; reads the file system, changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tarvo {

// `root` must be a real path (no links, absolute). `relative` is split at "/";
// empty and "." components are ignored. Components that do not exist yet are
// taken as they stand. With `follow_final` false a link in the last place is
// not followed (the caller replaces it). A link that `trusted` accepts (one the
// user made) leads wherever it points, as the system follows it, and the rest
// of the path must then stay below its real target. Answers the real
// destination, or nothing when the path would leave its folder.
std::optional<std::filesystem::path> resolve_beneath(
    const std::filesystem::path& root, std::string_view relative, bool follow_final = true,
    const std::function<bool(const std::filesystem::path& link)>& trusted = {});

// True when `path` is `root` or lies below it, compared component by component.
bool path_is_beneath(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tarvo
