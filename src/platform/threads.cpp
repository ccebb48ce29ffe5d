/*
 * Runs bodies on detached system threads that are reused. start_thread hands a Run to a parked
 * thread if there is one and otherwise creates a thread in serve, which runs the body, parks and
 * waits for the next. The Run is shared by the Thread handle and the serving thread, so join()
 * waits for `ended` rather than for the system thread. The parked list has one lock, and each Run
 * has its own.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvo {

struct Thread::Run {
  std::function<void()> body;
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
};

namespace {

// More parked threads than this end instead.
constexpr size_t kMostParked = 16;

// A thread waiting for its next body.
struct Parked {
  std::condition_variable woken;
  // Written under ParkedThreads::lock; non-null means work has been handed over.
  std::shared_ptr<Thread::Run> run;
};

struct ParkedThreads {
  std::mutex lock;
  std::vector<Parked*> idle;
};

ParkedThreads& parked_threads();

// A child made by fork has none of the parent's threads: it must not hand
// its work to one of them.
void lock_for_fork() { parked_threads().lock.lock(); }
void unlock_after_fork() { parked_threads().lock.unlock(); }
// The child's copy of the lock is held by the forking thread, the one that goes on in the child,
// so it can unlock it.
void forget_parked_after_fork() {
  parked_threads().idle.clear();
  parked_threads().lock.unlock();
}

// Never destroyed: parked threads wait on it until the process ends.
ParkedThreads& parked_threads() {
  static ParkedThreads* const threads = [] {
    ::pthread_atfork(lock_for_fork, unlock_after_fork, forget_parked_after_fork);
    return new ParkedThreads;
  }();
  return *threads;
}

void run_body(Thread::Run& run) {
  try {
    run.body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "thread ended by an exception\n");
  }
  // What the body captured goes before anyone is told it ended.
  run.body = nullptr;
  std::lock_guard hold(run.lock);
  run.ended = true;
  run.changed.notify_all();
}

void serve(std::shared_ptr<Thread::Run> run) {
  Parked self;
  ParkedThreads& threads = parked_threads();
  for (;;) {
    run_body(*run);
    // Dropped before parking, so an idle thread does not keep a finished Run alive.
    run.reset();
    std::unique_lock hold(threads.lock);
    if (threads.idle.size() >= kMostParked) return;
    // `self` lives on this stack; start_thread takes the pointer off the list before this wait can
    // end.
    threads.idle.push_back(&self);
    self.woken.wait(hold, [&] { return self.run != nullptr; });
    // The move leaves self.run null, so the next wait sleeps again.
    run = std::move(self.run);
  }
}

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The body held so far must end before its Run is let go.
    join();
    run_ = std::move(other.run_);
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!run_) return;
  {
    std::unique_lock hold(run_->lock);
    run_->changed.wait(hold, [&] { return run_->ended; });
  }
  run_.reset();
}

Result<Thread> start_thread(std::function<void()> body) {
  std::shared_ptr<Thread::Run> run;
  try {
    run = std::make_shared<Thread::Run>();
  } catch (const std::bad_alloc&) {
    return fail("cannot start a thread: out of memory");
  }
  // Set before another thread can see the Run, so its lock is not needed.
  run->body = std::move(body);
  ParkedThreads& threads = parked_threads();
  {
    std::lock_guard hold(threads.lock);
    if (!threads.idle.empty()) {
      Parked* parked = threads.idle.back();
      threads.idle.pop_back();
      parked->run = run;
      parked->woken.notify_one();
      return Thread(std::move(run));
    }
  }
  try {
    // The lambda takes its own copy of `run`; the other one becomes the returned handle.
    std::thread([run]() mutable { serve(std::move(run)); }).detach();
  } catch (const std::system_error& e) {
    return fail("cannot start a thread: " + e.code().message());
  } catch (const std::bad_alloc&) {
    return fail("cannot start a thread: out of memory");
  }
  return Thread(std::move(run));
}

Status start_detached_thread(std::function<void()> body) {
  auto thread = start_thread(std::move(body));
  if (!thread) return thread.take_error();
  thread->detach();
  return {};
}

}  // namespace tarvo
