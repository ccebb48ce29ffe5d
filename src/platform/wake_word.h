// A word one thread sleeps on until another changes it: one system call to
// sleep and one to wake, where a condition variable also wakes on the mutex
// it takes back.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

class WakeWord {
 public:
  // Read before deciding to sleep; a wake after the read changes it.
  uint32_t current() const { return word_.load(); }
  // Sleeps while the word still holds `seen`; may return early.
  void wait_while(uint32_t seen);
  // Changes the word and wakes one sleeper.
  void wake_one();

 private:
  std::atomic<uint32_t> word_{0};
};

}  // namespace tarvo
