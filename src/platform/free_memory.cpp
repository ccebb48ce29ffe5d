#include "platform/free_memory.h"

#include <malloc.h>

namespace tarvo {
namespace {

// Larger blocks are mapped on their own and unmapped when freed.
constexpr int kMappedFrom = 4 << 20;
// Free memory above this at a heap's top goes back to the system at once.
constexpr int kKeptAtTop = 8 << 20;

}  // namespace

void keep_large_buffers_for_reuse() {
  ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
}

void return_free_memory_to_system() { ::malloc_trim(0); }

}  // namespace tarvo
