#include "platform/pipeline.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace {

// Feeds `content` to the current item in the pieces the pipeline makes room for.
void feed(Pipeline& pipeline, const std::string& content) {
  size_t done = 0;
  auto status = pipeline.feed(content.size(), [&](char* out, size_t size) -> Result<size_t> {
    const size_t n = std::min(size, content.size() - done);
    std::memcpy(out, content.data() + done, n);
    done += n;
    return n;
  });
  ASSERT_TRUE(status.ok()) << status.error();
}

std::string pattern(size_t size, size_t seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7) % 251);
  return out;
}

Status collect(Pipeline::Content& content, std::string& out) {
  std::string_view piece;
  for (;;) {
    auto more = content.next(piece);
    if (!more) return more.take_error();
    if (!*more) return {};
    out.append(piece);
  }
}

// Waits until `value` has moved and then stayed the same for a while: the
// reader is held up.
size_t settled(const std::atomic<size_t>& value) {
  while (value.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  size_t last = value.load();
  for (int still = 0; still < 20;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = value.load();
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return last;
}

// Items smaller than a piece, handed whole, and larger than the whole pool,
// streamed; every item's content arrives whole, and the items of one key run
// alone and in the order they were begun.
TEST(Pipeline, ContentArrivesWholeAndItemsOfOneKeyRunInOrderAlone) {
  auto started = Pipeline::start({.workers = 3, .bytes_in_flight = 512u << 10});
  ASSERT_TRUE(started.ok()) << started.error();
  Pipeline& pipeline = **started;
  const size_t sizes[] = {0, 1, 100, 70u << 10, 5u << 20, 3, 200u << 10, 64u << 10, 130u << 10};
  constexpr size_t kItems = 90;
  std::vector<std::string> seen(kItems);
  std::mutex lock;
  std::map<uint64_t, std::vector<size_t>> order;  // key -> items as they ran
  std::atomic<int> running[5] = {};
  std::atomic<bool> overlapped{false};
  for (size_t i = 0; i < kItems; ++i) {
    // Five keys on three workers: keys share a worker too.
    const uint64_t key = i % 5;
    ASSERT_TRUE(pipeline.begin(key, sizes[i % 9], [&, i, key](Pipeline::Content& content) {
      if (running[key].fetch_add(1) != 0) overlapped = true;
      Status read = collect(content, seen[i]);
      {
        std::lock_guard<std::mutex> hold(lock);
        order[key].push_back(i);
      }
      running[key].fetch_sub(1);
      return read;
    }));
    feed(pipeline, pattern(sizes[i % 9], i));
  }
  EXPECT_FALSE(pipeline.finish().has_value());
  for (size_t i = 0; i < kItems; ++i) EXPECT_TRUE(seen[i] == pattern(sizes[i % 9], i)) << "item " << i;
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 5u);
  for (const auto& [key, items] : order) {
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << "key " << key;
    EXPECT_EQ(items.size(), kItems / 5) << "key " << key;
  }
}

// Items are reused once their workers are done with them, also a streamed one
// whose work stopped reading before the reader ended it: each work still sees
// its own label, size and content.
TEST(Pipeline, ReusedItemsCarryTheirOwnLabelSizeAndContent) {
  auto started = Pipeline::start({.workers = 2, .bytes_in_flight = 512u << 10, .items_in_flight = 4});
  ASSERT_TRUE(started.ok()) << started.error();
  Pipeline& pipeline = **started;
  const size_t sizes[] = {0, 10, 100u << 10, 300u << 10, 7};
  constexpr size_t kItems = 300;
  std::mutex lock;
  std::vector<std::string> wrong;
  std::atomic<size_t> ran{0};
  for (size_t i = 0; i < kItems; ++i) {
    const size_t size = sizes[i % 5];
    const bool stops_early = size > (64u << 10) && i % 2 == 1;
    const std::string label = "item-" + std::to_string(i);
    ASSERT_TRUE(pipeline.begin(i, size, [&, i, size, stops_early, label](Pipeline::Content& content) -> Status {
      ++ran;
      std::string got;
      if (stops_early) {
        std::string_view piece;
        if (auto more = content.next(piece); !more) return more.take_error();
        got = std::string(piece);
      } else if (Status read = collect(content, got); !read) {
        return read;
      }
      const std::string expected = pattern(size, i);
      const bool content_ok = stops_early ? expected.compare(0, got.size(), got) == 0 : got == expected;
      if (content.label() != label || content.size() != size || !content_ok) {
        std::lock_guard<std::mutex> hold(lock);
        wrong.push_back(label + " seen as " + std::string(content.label()) + ", " +
                        std::to_string(content.size()) + " bytes, content " + (content_ok ? "right" : "wrong"));
      }
      return {};
    }, label));
    feed(pipeline, pattern(size, i));
  }
  EXPECT_FALSE(pipeline.finish().has_value());
  EXPECT_EQ(ran.load(), kItems);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// While the workers are held up, the reader waits once the pool is full, or
// once the items in flight reach their bound; it goes on when they finish.
TEST(Pipeline, TheReaderWaitsWhileThePoolOrTheItemsInFlightAreFull) {
  const struct {
    const char* what;
    size_t item_size;
    size_t most_items;  // begun while the workers hold, at most
  } cases[] = {
      // 4 blocks of 128 KiB: the reader's block and what the workers hold.
      {"pool", 100u << 10, 5},
      {"items in flight", 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto started = Pipeline::start({.workers = 2, .bytes_in_flight = 512u << 10, .items_in_flight = 16});
    ASSERT_TRUE(started.ok()) << started.error();
    Pipeline& pipeline = **started;
    std::atomic<bool> go{false};
    std::atomic<size_t> begun{0}, done{0};
    constexpr size_t kItems = 200;
    std::thread reader([&] {
      for (size_t i = 0; i < kItems; ++i) {
        pipeline.begin(i, c.item_size, [&](Pipeline::Content& content) {
          go.wait(false);
          std::string ignored;
          Status read = collect(content, ignored);
          ++done;
          return read;
        });
        feed(pipeline, pattern(c.item_size, i));
        ++begun;
      }
      pipeline.finish();
    });
    const size_t held_at = settled(begun);
    EXPECT_LE(held_at, c.most_items);
    EXPECT_EQ(done.load(), 0u);
    go = true;
    go.notify_all();
    reader.join();
    EXPECT_EQ(done.load(), kItems);
  }
}

TEST(Pipeline, TheLowestFailingItemIsReportedAndTheReaderIsStopped) {
  auto started = Pipeline::start({.workers = 2, .bytes_in_flight = 1u << 20});
  ASSERT_TRUE(started.ok()) << started.error();
  Pipeline& pipeline = **started;
  std::atomic<bool> eight_failed{false};
  size_t begun = 0;
  for (size_t i = 0; i < 1'000'000; ++i) {
    const bool going = pipeline.begin(i, 10, [&, i](Pipeline::Content& content) -> Status {
      std::string ignored;
      if (auto read = collect(content, ignored); !read) return read;
      // Item 3 fails after item 8 (on the other worker) has failed.
      if (i == 3) {
        while (!eight_failed) std::this_thread::yield();
        return fail("item 3");
      }
      if (i == 8) {
        eight_failed = true;
        return fail("item 8");
      }
      return {};
    });
    if (!going) break;
    ++begun;
    feed(pipeline, "0123456789");
  }
  const auto failure = pipeline.finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->first, 3u);
  EXPECT_EQ(failure->second.text, "item 3");
  EXPECT_GT(begun, 8u);
  EXPECT_LT(begun, 1'000'000u) << "the reader was never stopped";
}

// The reader gives up in the middle of an item (its source failed): the
// worker reads what was committed, then the reader's error.
TEST(Pipeline, AnAbandonedItemSeesItsContentCutShortWithTheReadersError) {
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {  // handed whole, handed at once
    SCOPED_TRACE(size);
    auto started = Pipeline::start({.workers = 2, .bytes_in_flight = 1u << 20});
    ASSERT_TRUE(started.ok()) << started.error();
    Pipeline& pipeline = **started;
    std::string got;
    ASSERT_TRUE(pipeline.begin(0, size, [&](Pipeline::Content& content) { return collect(content, got); }));
    const std::string head = pattern(50, 1);
    bool gave = false;
    const Status fed = pipeline.feed(size, [&](char* out, size_t room) -> Result<size_t> {
      if (gave) return fail("the archive is damaged");
      gave = true;
      std::memcpy(out, head.data(), std::min(room, head.size()));
      return std::min(room, head.size());
    });
    ASSERT_FALSE(fed.ok());
    EXPECT_EQ(fed.error(), "the archive is damaged");
    const auto failure = pipeline.finish();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, 0u);
    EXPECT_EQ(failure->second.text, "the archive is damaged");
    EXPECT_EQ(got, head);
  }
}

// A pipeline dropped half way, with items waiting for content and workers
// held, ends without hanging.
TEST(Pipeline, DroppingItMidItemEndsEveryWorker) {
  auto started = Pipeline::start({.workers = 2, .bytes_in_flight = 1u << 20});
  ASSERT_TRUE(started.ok()) << started.error();
  std::atomic<int> cut{0};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE((*started)->begin(i, i == 2 ? (1u << 20) : 10, [&](Pipeline::Content& content) {
      std::string ignored;
      Status read = collect(content, ignored);
      if (!read) ++cut;
      return read;
    }));
    if (i < 2) feed(**started, "0123456789");
  }
  auto [room, size] = (*started)->space(1000);
  std::memset(room, 'x', 1000);
  (*started)->commit(1000);
  started = fail("dropped");  // the pipeline goes with its item half fed
  EXPECT_EQ(cut.load(), 1);
}

// With no room for another thread, start answers why instead of throwing.
// Runs in a forked child under a user of its own with RLIMIT_NPROC at 1.
TEST(Pipeline, AThreadTheSystemRefusesIsAnErrorValue) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user of its own";
  const pid_t child = ::fork();
  if (child == 0) {
    const uid_t user = 62000 + static_cast<uid_t>(getpid() % 1000);
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) ::_exit(3);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
    auto started = Pipeline::start({.workers = 4});
    if (started.ok()) ::_exit(1);
    ::_exit(started.error().rfind("cannot start a thread: ", 0) == 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: started anyway, 2: another error, 3: no limit set";
}

TEST(Pipeline, APoolTheSystemRefusesIsAnErrorValue) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Room for what the process has and a little more, not for a 1 GiB pool.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(3);
    const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit tight{limit, limit};
    if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(3);
    auto started = Pipeline::start({.workers = 1, .bytes_in_flight = size_t{1} << 30});
    if (started.ok()) ::_exit(1);
    ::_exit(started.error().find("Cannot allocate memory") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: started anyway, 2: another error, 3: no limit set";
}

}  // namespace
}  // namespace tarvo
