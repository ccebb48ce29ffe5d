/*
 * Has glibc's malloc release unused memory, with no spare kept on top.
 */
#include "platform/free_memory.h"

#include <malloc.h>

namespace tarvo {

void return_free_memory_to_system() { ::malloc_trim(0); }

}  // namespace tarvo
