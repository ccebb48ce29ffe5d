/*
 * Serves the embedded files from an index over the generated table. The index holds views and
 * pointers into that table, not copies, so the table must outlive the source; each lookup
 * decompresses into a fresh buffer and leaves shared state untouched.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

namespace tarvo {
namespace {

std::string_view without_leading_slash(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace

TableAssetSource::TableAssetSource(std::span<const EmbeddedAsset> table) {
  by_path_.reserve(table.size());
  // For duplicate paths emplace keeps the first entry.
  for (const EmbeddedAsset& asset : table) by_path_.emplace(without_leading_slash(asset.path), &asset);
}

std::optional<AssetBody> TableAssetSource::find(std::string_view path) const {
  const auto it = by_path_.find(without_leading_slash(path));
  if (it == by_path_.end()) return std::nullopt;
  const EmbeddedAsset& asset = *it->second;
  std::string bytes(asset.size, '\0');
  size_t decoded_size = bytes.size();
  // decoded_size goes in as the buffer's capacity and comes out as the bytes written; a body that
  // would exceed the recorded size fails, and the check below rejects a shorter one.
  const auto status = BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &decoded_size,
                                              reinterpret_cast<uint8_t*>(bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) return std::nullopt;
  return AssetBody{std::move(bytes), asset.mime_type};
}

const AssetSource& embedded_assets() {
  // Built on the first call; initialisation of a local static is thread-safe.
  static const TableAssetSource assets(embedded_asset_table());
  return assets;
}

std::vector<std::string> embedded_script_hashes() {
  const auto table = embedded_script_hash_table();
  return {table.begin(), table.end()};
}

}  // namespace tarvo
