#include "orgs/entry_workers.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo {
namespace {

// Feeds `content` to the current task in pieces the workers choose the room for.
void feed(EntryWorkers& workers, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    auto [room, size] = workers.space(content.size() - done);
    const size_t n = std::min(size, content.size() - done);
    std::memcpy(room, content.data() + done, n);
    workers.commit(n);
    done += n;
  }
}

std::string pattern(size_t size, size_t seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7) % 251);
  return out;
}

Status collect(EntryContent& content, std::string& out) {
  std::string_view piece;
  for (;;) {
    auto more = content.next(piece);
    if (!more) return more.take_error();
    if (!*more) return {};
    out.append(piece);
  }
}

TEST(EntryWorkers, ContentArrivesWholeAndTasksOfOneRouteRunInOrderAlone) {
  // A small pool: large entries must stream through it.
  auto started = EntryWorkers::start(3, 512u << 10);
  ASSERT_TRUE(started.ok()) << started.error();
  EntryWorkers& workers = **started;
  const size_t sizes[] = {0, 1, 100, 70u << 10, 5u << 20, 3, 200u << 10, 64u << 10, 130u << 10};
  constexpr size_t kTasks = 90;
  std::vector<std::string> seen(kTasks);
  std::mutex lock;
  std::map<size_t, std::vector<size_t>> order;  // route -> sequences as they ran
  std::atomic<int> running[4] = {};
  std::atomic<bool> overlapped{false};
  for (size_t i = 0; i < kTasks; ++i) {
    const size_t route = i % 4;
    ASSERT_TRUE(workers.begin(i, route, sizes[i % 9], [&, i, route](EntryContent& content) {
      if (running[route].fetch_add(1) != 0) overlapped = true;
      Status read = collect(content, seen[i]);
      {
        std::lock_guard<std::mutex> hold(lock);
        order[route].push_back(i);
      }
      running[route].fetch_sub(1);
      return read;
    }));
    feed(workers, pattern(sizes[i % 9], i));
    workers.end();
  }
  EXPECT_FALSE(workers.finish().has_value());
  for (size_t i = 0; i < kTasks; ++i) EXPECT_TRUE(seen[i] == pattern(sizes[i % 9], i)) << "task " << i;
  EXPECT_FALSE(overlapped);
  for (const auto& [route, sequences] : order) {
    EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end())) << "route " << route;
    EXPECT_EQ(sequences.size(), kTasks / 4 + (route < kTasks % 4 ? 1 : 0));
  }
}

TEST(EntryWorkers, TheLowestFailingTaskIsReportedAndLaterTasksAreRefused) {
  auto started = EntryWorkers::start(2, 1u << 20);
  ASSERT_TRUE(started.ok()) << started.error();
  EntryWorkers& workers = **started;
  size_t begun = 0;
  for (size_t i = 0; i < 2000; ++i) {
    const bool going = workers.begin(i, i, 10, [i](EntryContent& content) -> Status {
      std::string ignored;
      if (auto read = collect(content, ignored); !read) return read;
      if (i == 7 || i == 3) return fail("task " + std::to_string(i));
      return {};
    });
    if (!going) break;
    ++begun;
    feed(workers, "0123456789");
    workers.end();
  }
  const auto failure = workers.finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->first, 3u);
  EXPECT_EQ(failure->second.text, "task 3");
  EXPECT_GT(begun, 7u);
}

TEST(EntryWorkers, AnAbandonedTaskSeesItsContentCutShort) {
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {  // handed whole, handed at once
    auto started = EntryWorkers::start(2, 1u << 20);
    ASSERT_TRUE(started.ok()) << started.error();
    EntryWorkers& workers = **started;
    std::string got;
    ASSERT_TRUE(workers.begin(0, 0, size, [&](EntryContent& content) { return collect(content, got); }));
    feed(workers, pattern(50, 1));
    workers.abandon_current();
    const auto failure = workers.finish();
    ASSERT_TRUE(failure.has_value()) << size;
    EXPECT_EQ(failure->second.text, "archive entry cut short");
    EXPECT_EQ(got, pattern(50, 1));
  }
}

// Memory or threads the system refuses are an error to report, not a crash.
TEST(EntryWorkers, StartAnswersWhatTheSystemRefuses) {
  for (const size_t pool : {size_t{64} << 20, size_t{1} << 20}) {  // the pool refused, a thread's stack refused
    SCOPED_TRACE(pool);
    const pid_t child = ::fork();
    if (child == 0) {
      // Room for what the process has and a little more: not for a 64 MiB
      // pool, nor for the 8 MiB stacks of eight workers.
      const rlimit room{16u << 20, 16u << 20};
      rlimit now{};
      ::getrlimit(RLIMIT_AS, &now);
      std::FILE* status = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (!status || std::fscanf(status, "%lu", &pages) != 1) ::_exit(3);
      const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room.rlim_cur;
      const rlimit tight{limit, now.rlim_max};
      if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(3);
      auto started = EntryWorkers::start(8, pool);
      if (started.ok()) ::_exit(1);
      const bool named = started.error().find("Cannot allocate memory") != std::string::npos ||
                         started.error().find("cannot start a thread") != std::string::npos;
      ::_exit(named ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: started anyway, 2: an error that names neither, 3: no limit set";
  }
}

}  // namespace
}  // namespace tarvo
