/*
 * Checks a bounded channel between threads: order per sender, waiting when full, waking, and how
 * each side learns that the other has gone. Receiving ends only when no sender is left and the
 * queue is empty, so a test that copies its sender into threads must release its own before the
 * receive loop, or that loop would wait forever. Capacities are kept far below the message counts
 * so that senders really block.
 */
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
      // The value carries its producer and position: 20003 is producer 1, message 3. The receiver
      // takes it apart again with a division and a remainder.
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(s.send(p * kPerSender + i));
    });
  }
  sender.release();

  // The next position expected from each producer. Order is checked per sender only, since the two
  // may interleave freely.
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
  // `sent` rises only after a send returns. Two messages fill the channel and the third send is
  // still waiting, so the count stands at 2.
  EXPECT_EQ(sent.load(), 2) << "a full channel must make the sender wait, not grow";

  // No release is needed here: the only sender was moved into the thread and goes away with it,
  // which ends this loop.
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
    // A lost wake-up would show here as a loop that never ends rather than as a wrong count, and
    // repeated rounds give it more chances to appear.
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
  // Gives the producer time to block on the full channel. Should it be slower, its sends meet a
  // receiver already gone and must fail all the same.
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(receiver); }
  producer.join();
}

TEST(OutputChannel, ReceiverGetsWhatIsQueuedAfterTheLastSenderLeaves) {
  auto [sender, receiver] = make_channel<int>(8);
  sender.send(1);
  sender.send(2);
  sender.release();
  // Releasing the last sender does not discard the queue: both messages come out first, and only
  // then the empty answer.
  EXPECT_EQ(receiver.recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv(), std::nullopt);
  EXPECT_FALSE(sender.send(3)) << "a released sender sends nothing";
}

TEST(OutputChannel, BatchesTakeWhatWaitsUpToTheirBudgetInOrder) {
  auto [sender, receiver] = make_channel<int>(8);
  for (int i : {5, 1, 1, 9, 2}) sender.send(i);
  sender.release();
  // Each message weighs its own value. With a budget of 4, the 5 is taken alone; next 1 and 1 make
  // 2, still under, so the 9 is taken too and the batch stops at 11. The budget is thus a point to
  // stop at, which the last message may overshoot.
  const auto weight = [](int i) { return static_cast<size_t>(i); };
  std::vector<int> got;
  ASSERT_TRUE(receiver.recv_batch(got, 4, weight));
  EXPECT_EQ(got, (std::vector<int>{5})) << "the first is taken whatever its weight";
  ASSERT_TRUE(receiver.recv_batch(got, 4, weight));
  EXPECT_EQ(got, (std::vector<int>{5, 1, 1, 9})) << "taking stops once the budget is reached";
  ASSERT_TRUE(receiver.recv_batch(got, 100, weight));
  EXPECT_EQ(got, (std::vector<int>{5, 1, 1, 9, 2}));
  // With the queue empty and no sender left, a batch receive answers false, which is how a loop
  // over batches ends.
  EXPECT_FALSE(receiver.recv_batch(got, 100, weight));
}

TEST(OutputChannel, ABatchReceiveWakesEverySenderWaitingOnAFullChannel) {
  for (int round = 0; round < 50; ++round) {
    auto [sender, receiver] = make_channel<int>(2);
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
      producers.emplace_back([s = sender]() mutable {
        for (int i = 0; i < 100; ++i) s.send(i);
      });
    }
    sender.release();
    std::vector<int> got;
    // The budget is out of reach, so one call takes whatever waits and can free both places at
    // once. With three senders, waking a single one could leave another asleep beside a free
    // place. `got` gathers across calls, up to 300.
    while (receiver.recv_batch(got, SIZE_MAX, [](int) { return size_t{1}; })) {
    }
    for (auto& producer : producers) producer.join();
    ASSERT_EQ(got.size(), 300u);
  }
}

}  // namespace
}  // namespace tarvo
