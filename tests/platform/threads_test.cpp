#include "platform/threads.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Joining waits for the body and for what it captured; a thread whose body
// ended serves the next start.
TEST(Threads, JoinWaitsForTheBodyAndItsCapturesAndThreadsAreReused) {
  std::thread::id first_id, second_id;
  std::atomic<bool> ran{false};
  auto witness = std::make_shared<int>(1);
  std::weak_ptr<int> watched = witness;
  {
    auto started = start_thread([&, witness = std::move(witness)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      first_id = std::this_thread::get_id();
      ran = true;
    });
    ASSERT_TRUE(started.ok()) << started.error();
    started->join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(started->joinable());
  }
  auto again = start_thread([&] { second_id = std::this_thread::get_id(); });
  ASSERT_TRUE(again.ok());
  again->join();
  EXPECT_EQ(first_id, second_id);
  EXPECT_NE(first_id, std::this_thread::get_id());
}

// Many at once each get a thread of their own; an escaping exception ends
// the body, not the process, and the thread serves again; dropping or
// assigning over a joinable thread joins it.
TEST(Threads, ConcurrentBodiesExceptionsAndImplicitJoins) {
  constexpr int kCount = 24;
  std::mutex lock;
  std::set<std::thread::id> ids;
  std::atomic<int> waiting{0};
  std::atomic<bool> release{false};
  std::vector<Thread> threads;
  for (int i = 0; i < kCount; ++i) {
    auto started = start_thread([&, i] {
      {
        std::lock_guard hold(lock);
        ids.insert(std::this_thread::get_id());
      }
      ++waiting;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (i % 2) throw std::runtime_error("dropped");
    });
    ASSERT_TRUE(started.ok()) << started.error();
    threads.push_back(std::move(*started));
  }
  // All bodies run at the same time, so none can wait for another's thread.
  while (waiting < kCount) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCount));

  std::atomic<int> ended{0};
  {
    auto dropped = start_thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ended;
    });
    ASSERT_TRUE(dropped.ok());
  }
  EXPECT_EQ(ended, 1);
  auto first = start_thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++ended;
  });
  ASSERT_TRUE(first.ok());
  auto second = start_thread([&] { ++ended; });
  ASSERT_TRUE(second.ok());
  // Assigning over `first` waits for it.
  *first = std::move(*second);
  EXPECT_GE(ended.load(), 2);
  first->join();
  EXPECT_EQ(ended, 3);
}

// A child made by fork has none of its parent's parked threads; a start there
// gets a thread of its own instead of waiting for one that does not exist.
TEST(Threads, AForkedChildStartsThreadsOfItsOwn) {
  auto parked = start_thread([] {});
  ASSERT_TRUE(parked.ok());
  parked->join();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);  // a child that waits forever ends here instead
    bool ran = false;
    auto started = start_thread([&] { ran = true; });
    if (!started.ok()) ::_exit(2);
    started->join();
    ::_exit(ran ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tarvo
