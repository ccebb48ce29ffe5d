// The one place this program starts threads. When the system gives no more
// (a process limit, no memory for a stack), the start fails with an error
// value instead of throwing, so a caller can refuse its work cleanly.
//
// A body that ends leaves its thread parked for the next start instead of
// ending it: a sync starts a dozen threads, and on some systems each start
// and end costs a millisecond or more.
#pragma once

#include <functional>
#include <memory>

#include "platform/result.h"

namespace tarvo {

// A started body. join() waits until the body has returned and everything
// it captured is destroyed; a Thread still joinable joins when destroyed or
// assigned over.
class Thread {
 public:
  struct Run;

  Thread() = default;
  explicit Thread(std::shared_ptr<Run> run) : run_(std::move(run)) {}
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  bool joinable() const { return run_ != nullptr; }
  void join();
  // The body runs on; nothing waits for it.
  void detach() { run_.reset(); }

 private:
  std::shared_ptr<Run> run_;
};

// Runs `body` on a thread of its own, parked or new. The error reads "cannot
// start a thread: <the system's text>". An exception that escapes `body` is
// caught and dropped, so that no thread ever ends the process.
Result<Thread> start_thread(std::function<void()> body);

// As above, detached at once.
Status start_detached_thread(std::function<void()> body);

}  // namespace tarvo
