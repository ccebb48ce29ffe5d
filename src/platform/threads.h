// The one place this program starts threads. When the system gives no more
// (a process limit, no memory for a stack), the start fails with an error
// value instead of throwing, so a caller can refuse its work cleanly.
#pragma once

#include <functional>
#include <thread>

#include "platform/result.h"

namespace tarvo {

// Runs `body` on a new thread. The error reads "cannot start a thread: <the
// system's text>". An exception that escapes `body` is caught and dropped, so
// that no thread ever ends the process.
Result<std::thread> start_thread(std::function<void()> body);

// As above, detached at once.
Status start_detached_thread(std::function<void()> body);

}  // namespace tarvo
