#include "assistants/output_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(OutputChannel, DeliversEveryMessageOfEachSenderInOrderThenEnds) {
  auto [sender, receiver] = make_channel<int>(4);
  constexpr int kPerSender = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([p, s = sender]() mutable {
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(s.send(p * kPerSender + i));
    });
  }
  sender.release();

  int next[2] = {0, 0};
  int count = 0;
  while (auto message = receiver.recv()) {
    const int p = *message / kPerSender;
    ASSERT_EQ(*message % kPerSender, next[p]) << "producer " << p << " out of order";
    ++next[p];
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 2 * kPerSender);
}

TEST(OutputChannel, FullChannelHoldsTheSenderBackUntilTheReceiverTakes) {
  auto [sender, receiver] = make_channel<int>(2);
  std::atomic<int> sent{0};
  std::thread producer([&, s = std::move(sender)]() mutable {
    for (int i = 0; i < 5; ++i) {
      s.send(i);
      ++sent;
    }
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent.load(), 2) << "a full channel must make the sender wait, not grow";

  std::vector<int> got;
  while (auto message = receiver.recv()) got.push_back(*message);
  producer.join();
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OutputChannel, TwoSendersWaitingOnAFullChannelBothGetThrough) {
  // Both producers block on the full channel; each freed place must wake one.
  for (int round = 0; round < 50; ++round) {
    auto [sender, receiver] = make_channel<int>(1);
    std::thread a([s = sender]() mutable {
      for (int i = 0; i < 100; ++i) s.send(i);
    });
    std::thread b([s = sender]() mutable {
      for (int i = 0; i < 100; ++i) s.send(i);
    });
    sender.release();
    int count = 0;
    while (receiver.recv()) ++count;
    a.join();
    b.join();
    ASSERT_EQ(count, 200);
  }
}

TEST(OutputChannel, SendFailsAtOnceWhenTheReceiverIsGoneEvenWhenFull) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::thread producer([s = std::move(sender)]() mutable {
    EXPECT_FALSE(s.send(2));  // waits on the full channel until the receiver goes
    EXPECT_FALSE(s.send(3));
  });
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(receiver); }
  producer.join();
}

TEST(OutputChannel, ReceiverGetsWhatIsQueuedAfterTheLastSenderLeaves) {
  auto [sender, receiver] = make_channel<int>(8);
  sender.send(1);
  sender.send(2);
  sender.release();
  EXPECT_EQ(receiver.recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv(), std::nullopt);
  EXPECT_FALSE(sender.send(3)) << "a released sender sends nothing";
}

}  // namespace
}  // namespace tarvo
