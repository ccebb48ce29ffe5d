/*
 * Exercises command lookup, the dispatcher and its worker pool through small tables filled with
 * real or made-up commands. Each dispatched call gets a labelled delivery from Answers, which
 * records what arrived and in which order under one mutex, and the test thread waits for a number
 * of answers before reading them. Bodies that must stay busy block on a shared future, so the
 * tests decide when they end and can look at what gets answered meanwhile. Time limits serve
 * mostly as upper bounds for waiting, not as the thing being measured.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/dispatcher.h"
#include "workbench/commands.h"
#include "core/events.h"
#include "shell/command_registry.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

// Collects answers delivered from any thread.
class Answers {
 public:
  // The returned delivery keeps a pointer to this object, so the object must outlive each call it
  // was handed to. The tests see to that by waiting for all their answers before they return.
  Deliver deliver_to(std::string label) {
    return [this, label](Answer answer) {
      std::lock_guard lock(mutex_);
      order_.push_back(label);
      // Values are stored as JSON text, so a string answer keeps its quotes: Json("quick done") is
      // read back as "\"quick done\"". Failures get the prefix "error: ", which tells them apart
      // from values.
      texts_[label] = answer.ok() ? to_compact_json(answer.value()) : "error: " + answer.error();
      // Notifying while the lock is held means a waiter cannot return, and let this object be
      // destroyed, before the notification is done.
      changed_.notify_all();
    };
  }
  // Counts deliveries, not distinct labels, and returns false if the limit passes first. The
  // predicate is also tested before sleeping, so answers that came in before the call are not
  // missed.
  bool wait_for(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return order_.size() >= count; });
  }
  std::string text(const std::string& label) {
    std::lock_guard lock(mutex_);
    // A label with no answer yet reads as an empty string, which differs from the text "null" of
    // an answered null.
    return texts_[label];
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> texts_;
};

TEST(CommandTable, MatchesNamesExactly) {
  CommandTable table;
  register_workbench_commands(table);
  EXPECT_NE(table.find("cancel_test_run"), nullptr);
  // Near misses by case, trailing space, missing underscores and a shortened name, plus the empty
  // name: lookup must neither normalise nor match prefixes.
  for (const char* name : {"CANCEL_TEST_RUN", "cancel_test_run ", "canceltestrun", "cancel_test", ""}) {
    EXPECT_EQ(table.find(name), nullptr) << name;
  }
}

TEST(Dispatcher, PlatformUrlAnswersTheOriginChosenAtStartOrNull) {
  for (const std::string chosen : {"", "https://skills.example.com"}) {
    EventHub events;
    AppServices services{events, chosen};
    CommandTable table;
    register_shell_commands(table, services);
    Dispatcher dispatcher(table);
    Answers answers;
    dispatcher.dispatch("get_platform_url", CallArgs{}, answers.deliver_to("url"));
    ASSERT_TRUE(answers.wait_for(1));
    // The expected quotes are there because Answers stores JSON text; with no origin chosen the
    // answer is a JSON null, not an empty string.
    EXPECT_EQ(answers.text("url"), chosen.empty() ? "null" : "\"" + chosen + "\"");
  }
}

TEST(Dispatcher, UnknownNamesAreNotAnswered) {
  CommandTable table;
  Dispatcher dispatcher(table);
  bool answered = false;
  EXPECT_FALSE(dispatcher.dispatch("org_list", CallArgs{}, [&](Answer) { answered = true; }));
  EXPECT_FALSE(answered);

  // The caller still holds its delivery, to answer that the name is unknown.
  Deliver deliver = [&](Answer) { answered = true; };
  // std::move only permits the dispatcher to take the delivery. For an unknown name it must return
  // false and leave the function object intact, which the next check and the call after it prove.
  EXPECT_FALSE(dispatcher.dispatch("org_list", CallArgs{}, std::move(deliver)));
  ASSERT_TRUE(deliver);
  deliver(fail("Command org_list not found"));
  EXPECT_TRUE(answered);
}

TEST(Dispatcher, CommandsWithoutBodyAnswerNullWhateverTheyAreSent) {
  CommandTable table;
  register_workbench_commands(table);
  Dispatcher dispatcher(table);
  Answers answers;
  // The three calls send an object, a null and an array, so an answer of null shows that the
  // argument's form plays no part.
  dispatcher.dispatch("cancel_test_run", CallArgs{Json::parse(R"({"x": 1})"), false, {}}, answers.deliver_to("a"));
  dispatcher.dispatch("cancel_build_check", CallArgs{Json(nullptr), true, {}}, answers.deliver_to("b"));
  dispatcher.dispatch("select_project_directory", CallArgs{Json::array(), false, {}}, answers.deliver_to("c"));
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_EQ(answers.text("a"), "null");
  EXPECT_EQ(answers.text("b"), "null");
  EXPECT_EQ(answers.text("c"), "null");
}

TEST(Dispatcher, AsyncCommandsRunSideBySideAndNeverWaitForEachOther) {
  CommandTable table;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The future is captured by value, and setting the promise once releases all the calls waiting
  // on it.
  table.add("hang", Shape::async, [released](ArgReader&) -> Answer {
    released.wait();
    return Json("hang done");
  });
  table.add("quick", Shape::async, [](ArgReader&) -> Answer { return Json("quick done"); });
  table.add("sync_quick", Shape::sync, [](ArgReader&) -> Answer { return Json("sync done"); });
  Dispatcher dispatcher(table);
  Answers answers;
  // Several hung calls must not use up the workers.
  for (int i = 0; i < 6; ++i) dispatcher.dispatch("hang", CallArgs{}, answers.deliver_to("hang" + std::to_string(i)));
  dispatcher.dispatch("quick", CallArgs{}, answers.deliver_to("quick"));
  dispatcher.dispatch("sync_quick", CallArgs{}, answers.deliver_to("sync"));
  // None of the six hung calls can answer before the release, so the two answers counted here must
  // be "quick" and "sync".
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.text("quick"), "\"quick done\"");
  EXPECT_EQ(answers.text("sync"), "\"sync done\"");
  release.set_value();
  // Eight is the six hung calls plus the two already counted.
  ASSERT_TRUE(answers.wait_for(8));
  EXPECT_EQ(answers.text("hang5"), "\"hang done\"");
}

TEST(Dispatcher, SyncCommandsRunOneAtATimeInCallOrder) {
  CommandTable table;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  table.add("slow", Shape::sync, [&](ArgReader& args) -> Answer {
    const auto label = args.text("label");
    if (args.failed()) return args.error();
    // fetch_add returns the value before the addition, so anything but 0 means another body is
    // still between the add and the subtract. The sleep widens that gap to make an overlap show.
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(5ms);
    running.fetch_sub(1);
    return Json(label);
  });
  Dispatcher dispatcher(table);
  Answers answers;
  for (int i = 0; i < 10; ++i) {
    const std::string label = std::to_string(i);
    dispatcher.dispatch("slow", CallArgs{Json{{"label", label}}, false, {}}, answers.deliver_to(label));
  }
  ASSERT_TRUE(answers.wait_for(10));
  EXPECT_FALSE(overlapped);
  // Answers records the order of delivery, so this list shows that calls are both run and answered
  // in the order they were dispatched.
  EXPECT_EQ(answers.order(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(Dispatcher, ArgumentErrorsAndStrayExceptionsBecomeAnswers) {
  CommandTable table;
  bool body_ran = false;
  table.add("needs_key", Shape::async, [&](ArgReader& args) -> Answer {
    auto key = args.text("key");
    // A missing key is noted in the reader and does not stop the body, so the body has to check
    // before using the value. Here the early return keeps body_ran false.
    if (args.failed()) return args.error();
    body_ran = true;
    return Json(key);
  });
  table.add("throws", Shape::sync, [](ArgReader&) -> Answer { throw std::runtime_error("boom"); });
  Dispatcher dispatcher(table);
  Answers answers;
  EXPECT_TRUE(dispatcher.dispatch("needs_key", CallArgs{}, answers.deliver_to("missing")));
  EXPECT_TRUE(dispatcher.dispatch("throws", CallArgs{}, answers.deliver_to("throws")));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.text("missing"),
            "error: invalid args `key` for command `needs_key`: command needs_key missing required key key");
  EXPECT_FALSE(body_ran);
  // The dispatcher supplies "internal error: " in front of the exception's text; the leading
  // "error: " comes from Answers.
  EXPECT_EQ(answers.text("throws"), "error: internal error: boom");
}

TEST(Dispatcher, CommandsWithoutBodyDoNotWaitBehindTheSerialExecutor) {
  CommandTable table;
  register_workbench_commands(table);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  table.add("busy", Shape::sync, [released](ArgReader&) -> Answer {
    released.wait();
    return Json("busy done");
  });
  Dispatcher dispatcher(table);
  Answers answers;
  dispatcher.dispatch("busy", CallArgs{}, answers.deliver_to("busy"));
  for (const char* name : {"cancel_test_run", "cancel_build_check", "select_project_directory"}) {
    dispatcher.dispatch(name, CallArgs{}, answers.deliver_to(name));
  }
  ASSERT_TRUE(answers.wait_for(3));
  // "busy" holds the serial executor until the release, so it cannot be among these three. Their
  // order equals the call order because each is answered on the calling thread before the next
  // dispatch.
  EXPECT_EQ(answers.order(),
            (std::vector<std::string>{"cancel_test_run", "cancel_build_check", "select_project_directory"}));
  release.set_value();
  ASSERT_TRUE(answers.wait_for(4));
  EXPECT_EQ(answers.text("busy"), "\"busy done\"");
}

// Waits until `probe` holds, up to `limit`.
template <class Probe>
bool eventually(Probe probe, std::chrono::milliseconds limit = 5000ms) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!probe()) {
    // The deadline is looked at only after a failed probe, so the probe runs at least once even
    // with a limit of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(ElasticPool, WorkersBeyondTheCoreEndOnceIdleAndTheCoreStays) {
  ElasticPool pool(2, 20ms);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0}, finished{0};
  for (int i = 0; i < 12; ++i) {
    // The counters are captured by reference, so the test waits for the tasks to finish with them
    // before it ends.
    ASSERT_TRUE(pool.post([&, released] {
      ++started;
      released.wait();
      ++finished;
    }));
  }
  // No task can finish before the release, so reaching 12 needs 12 workers at the same time, ten
  // more than the core of 2.
  ASSERT_TRUE(eventually([&] { return started == 12; })) << "every task has a worker of its own";
  EXPECT_EQ(pool.workers(), 12u);
  release.set_value();
  ASSERT_TRUE(eventually([&] { return finished == 12 && pool.workers() == 2; })) << pool.workers();
  // Waits three times the 20ms idle limit, so a core worker that wrongly ended when idle would be
  // noticed.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(pool.workers(), 2u);

  // The core takes new work without starting threads.
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.post([&] { ++ran; }));
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  EXPECT_EQ(pool.workers(), 2u);
}

}  // namespace
}  // namespace tarvo
