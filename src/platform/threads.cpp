#include "platform/threads.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace tarvo {

Result<std::thread> start_thread(std::function<void()> body) {
  try {
    return std::thread([body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "thread ended by an exception: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "thread ended by an exception\n");
      }
    });
  } catch (const std::system_error& e) {
    return fail("cannot start a thread: " + e.code().message());
  } catch (const std::bad_alloc&) {
    return fail("cannot start a thread: out of memory");
  }
}

Status start_detached_thread(std::function<void()> body) {
  auto thread = start_thread(std::move(body));
  if (!thread) return thread.take_error();
  thread->detach();
  return {};
}

}  // namespace tarvo
