#include "core/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// No patience: a full queue cuts its listener off at once.
constexpr std::chrono::milliseconds kNoPatience{0};

TEST(EventHub, AStalledListenerIsCutOffByLineCountAndLeavesTheOthersAlone) {
  EventHub hub(kNoPatience);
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
  EventHub hub(kNoPatience);
  auto stalled = hub.subscribe([] {});
  // Far fewer lines than the line limit, far more bytes than the byte limit.
  const size_t line_size = 64 * 1024;
  const size_t lines = EventHub::kListenerByteCapacity / line_size + 2;
  ASSERT_LT(lines, EventHub::kListenerCapacity);
  for (size_t i = 0; i < lines; ++i) hub.emit("assistant-output", payload_of(line_size));
  EXPECT_TRUE(stalled->cut_off());
}

TEST(EventHub, OneLineLargerThanTheByteLimitStillReachesAnEmptyQueue) {
  EventHub hub(kNoPatience);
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

TEST(EventHub, AListenerThatTakesSlowlyGetsEveryLineWhileTheEmitterWaits) {
  EventHub hub(std::chrono::seconds(30));
  std::mutex mutex;
  std::condition_variable woken;
  bool waiting = false;
  auto listener = hub.subscribe(
      [&] {
        std::lock_guard lock(mutex);
        waiting = true;
        woken.notify_one();
      },
      4);
  constexpr int kLines = 2000;
  std::vector<std::string> got;
  std::thread reader([&] {
    std::deque<std::string> lines;
    while (got.size() < kLines) {
      {
        std::unique_lock lock(mutex);
        woken.wait(lock, [&] { return waiting; });
        waiting = false;
      }
      // Slower than the emitter: its queue fills before each take.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      if (!listener->take(lines)) break;
      for (auto& line : lines) got.push_back(std::move(line));
      lines.clear();
    }
  });
  for (int i = 0; i < kLines; ++i) hub.emit("e", Json(i));
  reader.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(got[i], "{\"event\":\"e\",\"payload\":" + std::to_string(i) + "}\n");
  EXPECT_FALSE(listener->cut_off());
}

TEST(EventHub, AListenerThatTakesNothingIsCutOffAfterThePatienceAndTheOthersGoOn) {
  const auto patience = std::chrono::milliseconds(100);
  EventHub hub(patience);
  std::atomic<int> stalled_wakes{0};
  auto stalled = hub.subscribe([&] { ++stalled_wakes; }, 4);
  auto reading = hub.subscribe(nullptr, 4);
  std::deque<std::string> got;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    hub.emit("e", Json(i));
    reading->take(got);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, patience) << "the emitter waited for the stalled listener once";
  EXPECT_EQ(got.size(), 20u);
  EXPECT_TRUE(stalled->cut_off());
  EXPECT_EQ(stalled_wakes.load(), 2) << "once for its first line, once for being cut off";
  EXPECT_EQ(hub.listener_count(), 1u);
}

// The owner takes a batch only after its reader has read the one before,
// which takes three times the patience; meanwhile the reader's progress is
// all that shows it still reads.
TEST(EventHub, AReaderThatKeepsReadingIsNeverCutOffHoweverLongABatchTakes) {
  const auto patience = std::chrono::milliseconds(100);
  for (const bool reports_progress : {true, false}) {
    EventHub hub(patience);
    auto listener = hub.subscribe(nullptr, 4);
    std::atomic<bool> done{false};
    std::vector<std::string> got;
    std::thread owner([&] {
      std::deque<std::string> lines;
      while (!done) {
        for (int step = 0; step < 15 && !done; ++step) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (reports_progress) listener->progressed();
        }
        if (!listener->take(lines)) return;
        for (auto& line : lines) got.push_back(std::move(line));
        lines.clear();
      }
    });
    for (int i = 0; i < 24; ++i) hub.emit("e", Json(i));
    done = true;
    owner.join();
    std::deque<std::string> rest;
    listener->take(rest);
    for (auto& line : rest) got.push_back(std::move(line));
    if (reports_progress) {
      EXPECT_FALSE(listener->cut_off());
      ASSERT_EQ(got.size(), 24u);
      for (int i = 0; i < 24; ++i) EXPECT_EQ(got[i], "{\"event\":\"e\",\"payload\":" + std::to_string(i) + "}\n");
    } else {
      EXPECT_TRUE(listener->cut_off()) << "a reader that shows no progress for the patience is cut off";
      EXPECT_LT(got.size(), 24u);
    }
  }
}

// A listener that has been quiet for long is not cut off by the first full
// queue: the patience counts from when the emit began to wait.
TEST(EventHub, ThePatienceCountsFromTheWaitNotFromTheLastTake) {
  const auto patience = std::chrono::milliseconds(200);
  EventHub hub(patience);
  auto listener = hub.subscribe(nullptr, 1);
  std::this_thread::sleep_for(patience * 2);
  hub.emit("e", Json(1));
  std::thread taker([&] {
    std::this_thread::sleep_for(patience / 4);
    std::deque<std::string> lines;
    listener->take(lines);
  });
  hub.emit("e", Json(2));
  taker.join();
  EXPECT_FALSE(listener->cut_off());
}

TEST(EventHub, LeavingEndsAnEmitsWaitAtOnce) {
  EventHub hub(std::chrono::seconds(60));
  auto listener = hub.subscribe(nullptr, 1);
  hub.emit("e", Json(1));
  std::thread leaver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.unsubscribe(listener);
  });
  const auto start = std::chrono::steady_clock::now();
  hub.emit("e", Json(2));  // waits for room until the listener leaves
  leaver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(listener->cut_off());
}

// `count` event lines back to back, as a source of many events hands them on.
std::string lines_text(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += event_line("e", Json(i));
  return text;
}

TEST(EventHub, LinesHandedOnTogetherReachEveryListenerAsLinesAndCountEachLine) {
  EventHub hub(kNoPatience);
  auto first = hub.subscribe([] {}, 4);
  auto second = hub.subscribe([] {}, 4);
  // More lines than a queue holds still go into an empty queue, whole.
  hub.emit_lines(lines_text(0, 10), 10);
  std::deque<std::string> got;
  EXPECT_TRUE(first->take(got));
  ASSERT_EQ(got.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], event_line("e", Json(i)));
  std::vector<std::string> texts;
  EXPECT_TRUE(second->take_texts(texts));
  EXPECT_EQ(texts, std::vector<std::string>{lines_text(0, 10)});

  // Behind waiting lines each one counts: 3 + 1 fit in 4, 2 more do not.
  for (const auto& listener : {first, second}) listener->take(got);
  hub.emit_lines(lines_text(10, 3), 3);
  hub.emit("e", Json(13));
  EXPECT_FALSE(first->cut_off());
  got.clear();
  EXPECT_TRUE(first->take(got));
  EXPECT_EQ(got.size(), 4u);
  hub.emit_lines(lines_text(14, 2), 2);
  EXPECT_TRUE(second->cut_off()) << "6 lines waiting where 4 fit";
  EXPECT_FALSE(first->cut_off());
  EXPECT_EQ(hub.listener_count(), 1u);
}

}  // namespace
}  // namespace tarvo
