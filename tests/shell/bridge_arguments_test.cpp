// The bridge in-process: where argument bodies are read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/bridge_server.h"
#include "read_answer.h"
#include "support/loopback.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::read_answer;

// What came back from the bridge, with the thread its callback ran on.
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
    // The size comes as text, so "5" gives five letters, which make seven bytes of JSON with the
    // quotes.
    table.add("blob_of", Shape::sync, [](ArgReader& args) -> Answer {
      const auto size = args.text("size");
      if (args.failed()) return args.error();
      return Json(std::string(std::stoul(size), 'b'));
    });
    // Nothing listens on this port; it only has to agree with the Host that post() sends.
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
    // Shared with the callback, so an answer that comes after the wait below has given up still
    // finds a promise to fill.
    auto answered = std::make_shared<std::promise<Delivered>>();
    auto delivered = answered->get_future();
    bridge.handle(std::move(request), [answered](BridgeResponse response) {
      answered->set_value({std::this_thread::get_id(), std::move(response)});
    });
    if (delivered.wait_for(20s) != std::future_status::ready) return {};
    return delivered.get();
  }

  // The order of these members matters: they are built from top to bottom, and each later one is
  // given those above it. The commands are added in the constructor's body, when the dispatcher
  // already refers to the table.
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
    // The opening text is 10 bytes long, so the body is exactly `size` bytes. Its string is never
    // closed, which makes every one of these bodies a parse error.
    const auto delivered = post("{\"blob\": \"" + std::string(size - 10, 'a'));
    EXPECT_EQ(delivered.response.status, 400) << size;
    EXPECT_EQ(delivered.response.body.rfind("\"invalid JSON arguments: ", 0), 0u) << delivered.response.body;
    // Both sides of the limit are pinned: a body of exactly kParseInPlaceLimit bytes is answered
    // on this thread, one byte more on another.
    EXPECT_EQ(delivered.thread == std::this_thread::get_id(), size <= kParseInPlaceLimit) << size;
  }
  // The same size range with valid JSON: the command counts the 8388608 letters alone, without the
  // JSON around them.
  const auto large = post("{\"blob\": \"" + std::string(size_t{8} << 20, 'a') + "\"}");
  EXPECT_EQ(large.response.status, 200);
  EXPECT_EQ(large.response.body, std::to_string(size_t{8} << 20));
}

// Answers given on the serial executor's thread go out from there when the
// socket takes them at once; one far larger than a socket holds is finished
// by the connection's own thread, whole and in order, and the connection
// carries on with the next request.
TEST_F(BridgeArguments, AnswersFromAnotherThreadArriveWholeWhateverTheirSize) {
  EventHub events;
  BridgeServer server(bridge, events);
  const auto port = server.listen(0);
  ASSERT_TRUE(port) << port.error();
  // The port is known only after listen(0); the bridge must learn it before requests come, as
  // their Host header names it.
  bridge.set_port(*port);
  server.start(2);

  const int fd = testing::connect_loopback(*port);
  ASSERT_GE(fd, 0);
  // The small sizes before and after the 16 MiB one show that the connection is still in step once
  // the large answer has gone out.
  for (size_t size : {size_t{5}, size_t{16} << 20, size_t{7}}) {
    const std::string body = "{\"size\": \"" + std::to_string(size) + "\"}";
    const std::string request = "POST /ipc/blob_of HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                                "\r\nAuthorization: Bearer key\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::string answer = read_answer(fd, 30000);
    const std::string expected_body = "\"" + std::string(size, 'b') + "\"";
    const std::string expected_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                                      "Cross-Origin-Resource-Policy: same-origin\r\nContent-Length: " + std::to_string(expected_body.size()) + "\r\n\r\n";
    EXPECT_EQ(answer.size(), expected_head.size() + expected_body.size()) << size;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 16 MiB of text.
    EXPECT_TRUE(answer == expected_head + expected_body) << size;
  }
  close(fd);
}

}  // namespace
}  // namespace tarvo
