/*
 * Runs serve_asset over a small in-memory source and checks which body each request path ends up
 * with. A path is percent-decoded, tried as it stands and as a page or directory name, and
 * otherwise answered with the index. MapAssets stands in for the real source, so only the serving
 * rules are under test. percent_decode is also checked alone, on input it cannot decode.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/assets.h"

namespace tarvo {
namespace {

class MapAssets : public AssetSource {
 public:
  explicit MapAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<AssetBody> find(std::string_view path) const override {
    // One leading "/" is optional here, so the keys are stored without it.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto it = files_.find(std::string(path));
    if (it == files_.end()) return std::nullopt;
    return AssetBody{it->second, "text/plain"};
  }

 private:
  std::map<std::string, std::string> files_;
};

TEST(AssetServing, ServingRules) {
  const MapAssets assets({{"index.html", "INDEX"},
                          {"main.js", "MAIN"},
                          {"docs.html", "DOCS"},
                          {"guide/index.html", "GUIDE"},
                          {"ñ.js", "ENYE"}});
  const struct {
    const char* path;
    const char* body;
  } cases[] = {
      {"/", "INDEX"},
      {"", "INDEX"},
      {"/main.js", "MAIN"},
      {"/mis-orgs", "INDEX"},
      {"/orgs/", "INDEX"},
      {"/favicon.ico", "INDEX"},
      {"/index%2Ehtml", "INDEX"},
      {"/index", "INDEX"},
      {"/docs", "DOCS"},
      {"/docs/", "DOCS"},
      {"/guide", "GUIDE"},
      {"/%C3%B1.js", "ENYE"},
      {"/main.js%", "INDEX"},
      {"/%zz", "INDEX"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(assets, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->bytes, c.body) << c.path;
  }
  // Without an index the last fallback is missing too, and an unknown path has no answer.
  const MapAssets no_index(std::map<std::string, std::string>{{"main.js", "MAIN"}});
  EXPECT_FALSE(serve_asset(no_index, "/other").has_value());
}

TEST(AssetServing, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  // A lone 0xFF is not UTF-8 and becomes U+FFFD, three bytes long; an escape without two hex
  // digits stays as text.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
}

}  // namespace
}  // namespace tarvo
