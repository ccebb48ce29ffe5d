// The bridge in-process: where argument bodies are read.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/app_config.h"
#include "shell/bridge.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

struct Delivered {
  std::thread::id thread;
  BridgeResponse response;
};

class BridgeArguments : public ::testing::Test {
 protected:
  BridgeArguments() {
    table.add("blob_size", Shape::async, [](ArgReader& args) -> Answer {
      const auto blob = args.text("blob");
      if (args.failed()) return args.error();
      return Json(static_cast<int64_t>(blob.size()));
    });
    bridge.set_port(4000);
  }

  Delivered post(std::string body) {
    BridgeRequest request;
    request.method = "POST";
    request.target = "/ipc/blob_size";
    request.host = "127.0.0.1:4000";
    request.authorization = "Bearer key";
    request.content_type = "application/json";
    request.body = std::move(body);
    auto answered = std::make_shared<std::promise<Delivered>>();
    auto delivered = answered->get_future();
    bridge.handle(std::move(request), [answered](BridgeResponse response) {
      answered->set_value({std::this_thread::get_id(), std::move(response)});
    });
    if (delivered.wait_for(20s) != std::future_status::ready) return {};
    return delivered.get();
  }

  Result<AppConfig> config = build_app_context();
  CommandTable table;
  Dispatcher dispatcher{table};
  PluginHost plugins{*config};
  Bridge bridge{dispatcher, plugins, embedded_assets(), "key"};
};

// A large body is parsed on a worker: its parse error comes from another
// thread, while a small one is answered on the caller's own.
TEST_F(BridgeArguments, LargeBodiesAreParsedOffTheCallersThread) {
  for (size_t size : {size_t{100}, kParseInPlaceLimit, kParseInPlaceLimit + 1, size_t{8} << 20}) {
    const auto delivered = post("{\"blob\": \"" + std::string(size - 10, 'a'));
    EXPECT_EQ(delivered.response.status, 400) << size;
    EXPECT_EQ(delivered.response.body.rfind("\"invalid JSON arguments: ", 0), 0u) << delivered.response.body;
    EXPECT_EQ(delivered.thread == std::this_thread::get_id(), size <= kParseInPlaceLimit) << size;
  }
  const auto large = post("{\"blob\": \"" + std::string(size_t{8} << 20, 'a') + "\"}");
  EXPECT_EQ(large.response.status, 200);
  EXPECT_EQ(large.response.body, std::to_string(size_t{8} << 20));
}

}  // namespace
}  // namespace tarvo
