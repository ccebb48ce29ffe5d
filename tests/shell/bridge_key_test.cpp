// The bridge's key check in-process: the key is compared a word at a time, so
// a difference in any byte, in a whole word or in the bytes after the last
// one, must refuse the call.
#include <gtest/gtest.h>

#include <string>

#include "shell/app_config.h"
#include "shell/bridge.h"

namespace tarvo {
namespace {

TEST(BridgeKey, AKeyDifferingInAnyOneByteIsRefused) {
  Result<AppConfig> config = build_app_context();
  ASSERT_TRUE(config) << config.error();
  CommandTable table;
  Dispatcher dispatcher{table};
  PluginHost plugins{*config};
  // "Bearer " and this key make 71 bytes: eight words and seven bytes more.
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  Bridge bridge{dispatcher, plugins, embedded_assets(), key};
  bridge.set_port(4000);

  BridgeRequest request;
  request.method = "POST";
  request.target = "/ipc/cancel_test_run";
  request.host = "127.0.0.1:4000";
  const std::string right = "Bearer " + key;
  request.authorization = right;
  EXPECT_FALSE(bridge.answer_head(request).has_value()) << "the right key was refused";

  for (size_t at = 0; at < right.size(); ++at) {
    request.authorization = right;
    request.authorization[at] ^= 0x01;
    const auto answer = bridge.answer_head(request);
    ASSERT_TRUE(answer.has_value()) << "a key differing at byte " << at << " was let through";
    EXPECT_EQ(answer->status, 401) << at;
  }
  for (const std::string& other : {right.substr(0, right.size() - 1), right + "0", std::string()}) {
    request.authorization = other;
    const auto answer = bridge.answer_head(request);
    ASSERT_TRUE(answer.has_value()) << "'" << other << "' was let through";
    EXPECT_EQ(answer->status, 401);
  }
}

}  // namespace
}  // namespace tarvo
