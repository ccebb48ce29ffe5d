// Handing freed memory back to the system: the allocator otherwise keeps what
// a large job freed for the rest of the process's life.
#pragma once

namespace tarvo {

void return_free_memory_to_system();

}  // namespace tarvo
