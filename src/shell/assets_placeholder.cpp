// Stands in for the web interface until it is built into the executable:
// one page that says so.
#include "shell/assets.h"

namespace tarvo {
namespace {

class PlaceholderAssets : public AssetSource {
 public:
  std::optional<AssetBody> find(std::string_view path) const override {
    if (path == "index.html" || path == "/index.html") {
      return AssetBody{
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tarvo Dev</title></head>"
          "<body><p>The web interface is not built into this executable.</p></body></html>",
          "text/html; charset=utf-8"};
    }
    return std::nullopt;
  }
};

}  // namespace

const AssetSource& embedded_assets() {
  static const PlaceholderAssets assets;
  return assets;
}

}  // namespace tarvo
