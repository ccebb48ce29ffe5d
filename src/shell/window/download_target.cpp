/*
 * Works out where a download is saved: a folder, a bare file name, then a path not yet taken.
 * Nothing here touches the disk; the caller supplies the existence test.
 */
#include "shell/window/download_target.h"

namespace tarvo {

namespace fs = std::filesystem;

fs::path download_folder(const std::string& xdg_download, const fs::path& home) {
  if (!xdg_download.empty()) {
    const fs::path named = fs::path(xdg_download).lexically_normal();
    // The home folder itself does not count as a named download folder. Both forms are compared
    // because /home/u and /home/u/ are different paths.
    if (named != home.lexically_normal() && named != (home / "").lexically_normal()) return named;
  }
  return home / "Downloads";
}

std::string plain_download_name(std::string_view suggested) {
  const size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    name += c;
  }
  // Trimming follows the removal of control characters, so none can hide a leading dot. ".bashrc"
  // becomes "bashrc", and ".." becomes empty and takes the fallback name.
  const size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? "descarga" : name;
}

fs::path free_download_path(const fs::path& folder, const std::string& name,
                            const std::function<bool(const fs::path&)>& exists) {
  fs::path candidate = folder / name;
  if (!exists(candidate)) return candidate;
  const size_t dot = name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  // If "report.pdf" exists, "report (1).pdf" is tried, then "report (2).pdf"; "a.tar.gz" gives
  // "a.tar (1).gz".
  for (int n = 1;; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace tarvo
