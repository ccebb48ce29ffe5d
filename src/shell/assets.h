// The web interface's files, held by the executable, and the rules by which a
// request path is mapped to one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct AssetBody {
  std::string bytes;  // uncompressed
  std::string_view mime_type;  // a text that lives as long as the program
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Exact match on the path, with or without its leading "/".
  virtual std::optional<AssetBody> find(std::string_view path) const = 0;
};

// The assets compiled into this executable.
const AssetSource& embedded_assets();
// "'sha256-<base64 of the SHA-256>'" of each script asset's uncompressed
// content: script sources for a content-security policy, should one be set.
std::vector<std::string> embedded_script_hashes();

// The serving rules: one trailing "/" removed, percent-decoded (invalid UTF-8
// replaced), empty path to "index.html", one leading "/" removed; then the
// path, "<path>.html", "<path>/index.html" and "index.html" are tried in turn.
std::optional<AssetBody> serve_asset(const AssetSource& source, std::string_view request_path);

std::string percent_decode(std::string_view text);

}  // namespace tarvo
