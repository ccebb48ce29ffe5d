/*
 * Checks that the hub delivers each emitted event, as one line of JSON, to its listeners in order,
 * and that a listener which never takes its lines is dropped while another goes on.
 */
#include <gtest/gtest.h>

#include "core/events.h"

namespace tarvo {
namespace {

TEST(EventHub, EveryListenerGetsEveryLineInOrder) {
  EventHub hub;
  auto first = hub.subscribe(nullptr);
  auto second = hub.subscribe(nullptr);
  for (int i = 0; i < 3; ++i) hub.emit("assistant-output", Json{{"line", std::to_string(i)}, {"stream", "stdout"}});
  for (const auto& listener : {first, second}) {
    std::deque<std::string> lines;
    EXPECT_TRUE(listener->take(lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"0\",\"stream\":\"stdout\"}}\n");
    EXPECT_EQ(lines[2], "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"2\",\"stream\":\"stdout\"}}\n");
  }
}

TEST(EventHub, AListenerThatFallsBehindIsCutOffWithoutHoldingOthers) {
  EventHub hub(std::chrono::milliseconds(0));
  auto slow = hub.subscribe(nullptr, 4);
  auto fast = hub.subscribe(nullptr, 4);
  std::deque<std::string> drained;
  for (int i = 0; i < 10; ++i) {
    hub.emit("e", Json(i));
    fast->take(drained);
  }
  EXPECT_EQ(drained.size(), 10u);
  std::deque<std::string> lines;
  EXPECT_FALSE(slow->take(lines));
  EXPECT_TRUE(slow->cut_off());
  EXPECT_EQ(hub.listener_count(), 1u);
}

}  // namespace
}  // namespace tarvo
