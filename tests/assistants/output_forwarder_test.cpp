/*
 * Feeds assistant output lines through both routes to an event line and compares the exact JSON
 * text. One test runs the forwarder on its own thread between a channel and a recording sink; the
 * other appends an event straight to a string and expects what the general encoder gives.
 */
#include "assistants/output_forwarder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    lines.push_back(event_line(event, payload));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(OutputForwarder, EmitsEveryLineInOrderAndStopsWhenTheChannelEnds) {
  RecordingSink sink;
  auto [sender, receiver] = make_session_output_channel();
  std::thread forwarder(forward_assistant_output, std::ref(sink), std::move(receiver));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(sender.send({"line " + std::to_string(i), i % 2 ? "stderr" : "stdout"}));
  }
  sender.send({"", "stdout"});
  sender.send({"comillas \" y ñ", "stderr"});
  // Letting go of the sender ends the channel and so lets the forwarder return; a join before this
  // would hang.
  sender.release();
  forwarder.join();

  // 1000 numbered lines plus the two below them; the join makes reading without the mutex sound.
  ASSERT_EQ(sink.lines.size(), 1002u);
  EXPECT_EQ(sink.lines[0], "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"line 0\",\"stream\":\"stdout\"}}\n");
  EXPECT_EQ(sink.lines[999], "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"line 999\",\"stream\":\"stderr\"}}\n");
  EXPECT_EQ(sink.lines[1000], "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"\",\"stream\":\"stdout\"}}\n");
  EXPECT_EQ(sink.lines[1001],
            "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"comillas \\\" y ñ\",\"stream\":\"stderr\"}}\n");
}

TEST(OutputForwarder, TheStreamedEventLineIsTheCodecsLine) {
  // Control characters, broken UTF-8 (a stray byte, a cut sequence, a surrogate) and a quote after
  // 1000 plain characters.
  const std::vector<AssistantOutputLine> outputs = {
      {"", "stdout"},
      {"comillas \" barra \\ fin\n\ttab \x01\x1f\x7f ñ 😀", "stderr"},
      {std::string("roto \xff y \xc3 al final \xed\xa0\x80"), "stdout"},
      {std::string(1000, 'x') + "\"", "stderr"},
  };
  for (const auto& output : outputs) {
    std::string streamed = "antes\n";
    append_assistant_output_event_line(streamed, output);
    EXPECT_EQ(streamed, "antes\n" + event_line(kAssistantOutputEvent, json_write(output))) << output.line;
  }
}

}  // namespace
}  // namespace tarvo
