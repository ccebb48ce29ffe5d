#include "shell/events.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarvo {
namespace {

Json payload_of(size_t size) { return Json{{"line", std::string(size, 'x')}, {"stream", "stdout"}}; }

TEST(EventHub, AListenerThatKeepsTakingIsNeverCutOff) {
  EventHub hub;
  std::atomic<int> wakes{0};
  auto listener = hub.subscribe([&] { ++wakes; }, 4);
  std::deque<std::string> got;
  for (int i = 0; i < 100; ++i) {
    hub.emit("assistant-output", payload_of(10));
    ASSERT_TRUE(listener->take(got));
  }
  EXPECT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "{\"event\":\"assistant-output\",\"payload\":{\"line\":\"xxxxxxxxxx\",\"stream\":\"stdout\"}}\n");
  EXPECT_GE(wakes.load(), 100);
  EXPECT_EQ(hub.listener_count(), 1u);
}

TEST(EventHub, AStalledListenerIsCutOffByLineCountAndLeavesTheOthersAlone) {
  EventHub hub;
  auto stalled = hub.subscribe([] {}, 4);
  auto reading = hub.subscribe([] {}, 4);
  std::deque<std::string> got;
  for (int i = 0; i < 10; ++i) {
    hub.emit("assistant-output", payload_of(1));
    reading->take(got);
  }
  EXPECT_EQ(got.size(), 10u);
  EXPECT_TRUE(stalled->cut_off());
  std::deque<std::string> none;
  EXPECT_FALSE(stalled->take(none));
  EXPECT_TRUE(none.empty()) << "what a cut-off listener had waiting is dropped, not kept";
  EXPECT_EQ(hub.listener_count(), 1u);
}

TEST(EventHub, LongLinesCutAStalledListenerOffByTheirSize) {
  EventHub hub;
  auto stalled = hub.subscribe([] {});
  // Far fewer lines than the line limit, far more bytes than the byte limit.
  const size_t line_size = 64 * 1024;
  const size_t lines = EventHub::kListenerByteCapacity / line_size + 2;
  ASSERT_LT(lines, EventHub::kListenerCapacity);
  for (size_t i = 0; i < lines; ++i) hub.emit("assistant-output", payload_of(line_size));
  EXPECT_TRUE(stalled->cut_off());
}

TEST(EventHub, OneLineLargerThanTheByteLimitStillReachesAnEmptyQueue) {
  EventHub hub;
  auto listener = hub.subscribe([] {});
  hub.emit("assistant-output", payload_of(EventHub::kListenerByteCapacity + 1));
  std::deque<std::string> got;
  EXPECT_TRUE(listener->take(got));
  ASSERT_EQ(got.size(), 1u);
  // But a second one behind it is more than the queue may hold.
  hub.emit("assistant-output", payload_of(EventHub::kListenerByteCapacity + 1));
  hub.emit("assistant-output", payload_of(10));
  EXPECT_TRUE(listener->cut_off());
}

}  // namespace
}  // namespace tarvo
