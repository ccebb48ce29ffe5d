// The web interface's files as the build stores them in the executable:
// Brotli-compressed bodies in a table generated from the interface's
// production build (see cmake/webui.cmake), looked up by exact path.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/assets.h"

namespace tarvo {

struct EmbeddedAsset {
  std::string_view path;  // with its leading "/"
  const unsigned char* brotli;
  size_t brotli_size;
  size_t size;  // uncompressed
  std::string_view mime_type;
};

// Generated at build time.
std::span<const EmbeddedAsset> embedded_asset_table();
// "'sha256-<base64>'" of every script asset's uncompressed content, generated.
std::span<const std::string_view> embedded_script_hash_table();

// An exact-match source over a table; bodies are decompressed on each request.
// Immutable after construction, so `find` may run on any thread.
class TableAssetSource : public AssetSource {
 public:
  explicit TableAssetSource(std::span<const EmbeddedAsset> table);
  std::optional<AssetBody> find(std::string_view path) const override;

 private:
  std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;  // keys without the leading "/"
};

}  // namespace tarvo
