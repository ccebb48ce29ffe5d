// How the process's allocator treats memory it was handed back: large
// buffers are kept for the next command, and what a large job freed goes
// back to the system once it is over.
#pragma once

namespace tarvo {

// Buffers up to a few MiB (an HTTP answer, the JSON text written from it)
// come from the allocator's heap and stay there for the next command, rather
// than being mapped fresh and unmapped every time: a buffer as large as the
// last one freed is otherwise mapped again, and every page of a fresh mapping
// costs a fault. Called once, before other threads start.
void keep_large_buffers_for_reuse();

// Hands everything the allocator holds free back to the system, heap tops and
// the free pages inside the heap alike.
void return_free_memory_to_system();

}  // namespace tarvo
