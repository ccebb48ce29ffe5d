// Memory a command took is handed back to the system once the command is
// over: at once, and again after its answer has been delivered, since a large
// answer is freed only then. Without this, the allocator keeps freed memory
// for the process's lifetime.
#pragma once

namespace tarvo {

// Held for the length of a command body.
struct GiveBackMemory {
  enum class When {
    now_and_once_answered,
    // Only after the answer: for a body whose answer is small, so that its
    // caller does not wait for the handing back.
    once_answered,
  };
  explicit GiveBackMemory(When when = When::now_and_once_answered) : when_(when) {}
  GiveBackMemory(const GiveBackMemory&) = delete;
  GiveBackMemory& operator=(const GiveBackMemory&) = delete;
  ~GiveBackMemory();

 private:
  When when_;
};

// Called once an answer has been delivered: gives memory back when the body
// just run on this thread held a GiveBackMemory.
void give_back_memory_if_asked();

}  // namespace tarvo
