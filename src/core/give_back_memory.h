// Memory a command took is handed back to the system once the command is
// over: at once, and again after its answer has been delivered, since a large
// answer is freed only then. Without this, the allocator keeps freed memory
// for the process's lifetime.
#pragma once

namespace tarvo {

// Held for the length of a command body.
struct GiveBackMemory {
  GiveBackMemory() = default;
  GiveBackMemory(const GiveBackMemory&) = delete;
  GiveBackMemory& operator=(const GiveBackMemory&) = delete;
  ~GiveBackMemory();
};

// Called once an answer has been delivered: gives memory back when the body
// just run on this thread held a GiveBackMemory.
void give_back_memory_if_asked();

}  // namespace tarvo
