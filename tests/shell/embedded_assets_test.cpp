// The interface's production build against what the executable holds and
// serves. Names and counts come from the build output, never from here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/app_process.h"
#include "shell/asset_table.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using testing::AppProcess;
using testing::http_request;

fs::path build_output() { return fs::path(TARVO_BUILD_DIR) / "webui-dist" / "browser"; }

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file of the build, keyed by its served path ("/main-XYZ.js").
std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(build_output())) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), build_output()).generic_string()] = read_bytes(entry.path());
  }
  return files;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length)) + "'";
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

TEST(EmbeddedAssets, HoldTheWholeBuildAndNothingElse) {
  const auto files = built_files();
  ASSERT_TRUE(files.count("/index.html")) << "no build output at " << build_output();
  ASSERT_TRUE(std::any_of(files.begin(), files.end(), [](auto& f) { return is_script(f.first); }));

  std::vector<std::string> table_paths;
  for (const auto& asset : embedded_asset_table()) {
    table_paths.emplace_back(asset.path);
    EXPECT_LT(asset.brotli_size, asset.size + 64) << asset.path;
  }
  std::vector<std::string> build_paths;
  for (const auto& [path, bytes] : files) build_paths.push_back(path);
  EXPECT_EQ(table_paths, build_paths);

  for (const auto& [path, bytes] : files) {
    const auto body = embedded_assets().find(path);
    ASSERT_TRUE(body.has_value()) << path;
    EXPECT_TRUE(body->bytes == bytes) << path;
  }
}

TEST(EmbeddedAssets, CarryOneHashPerScript) {
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : built_files()) {
    if (is_script(path)) expected.push_back(script_hash(bytes));
  }
  auto hashes = embedded_script_hashes();
  std::sort(expected.begin(), expected.end());
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(hashes, expected);
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

class ServedAssets : public ::testing::Test {
 protected:
  testing::TempHome home;
  AppProcess app{{{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}}};
};

TEST_F(ServedAssets, EveryFileIsServedByteForByteWithAMediaType) {
  const std::map<std::string, std::string> expected_types = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".woff2", "font/woff2"}};
  for (const auto& [path, bytes] : built_files()) {
    const auto result = http_request("GET", app.base_url() + path);
    ASSERT_EQ(result.status, 200) << path;
    EXPECT_TRUE(result.body == bytes) << path;
    const auto extension = fs::path(path).extension().string();
    if (expected_types.count(extension)) {
      EXPECT_EQ(result.content_type.rfind(expected_types.at(extension), 0), 0u)
          << path << ": " << result.content_type;
    } else {
      EXPECT_FALSE(result.content_type.empty()) << path;
    }
  }
}

TEST_F(ServedAssets, AddressesThatNameNoFileServeTheStartPage) {
  const std::string start_page = read_bytes(build_output() / "index.html");
  for (const char* path : {"/", "", "/mis-orgs", "/orgs/", "/orgs/acme", "/favicon.ico", "/index%2Ehtml",
                           "/tarvo/config?x=1"}) {
    const auto result = http_request("GET", app.base_url() + path);
    EXPECT_EQ(result.status, 200) << path;
    EXPECT_TRUE(result.body == start_page) << path;
    EXPECT_EQ(result.content_type.rfind("text/html", 0), 0u) << path;
  }
}

TEST_F(ServedAssets, BridgePathsNeverFallBackToTheStartPage) {
  EXPECT_EQ(http_request("GET", app.base_url() + "/events").status, 401);
  EXPECT_EQ(http_request("POST", app.base_url() + "/ipc/org_list", {}, "{}").status, 401);
  const auto wrong_method = http_request("GET", app.base_url() + "/ipc/org_list",
                                         {"Authorization: Bearer " + app.key()});
  EXPECT_EQ(wrong_method.status, 405);
}

}  // namespace
}  // namespace tarvo
