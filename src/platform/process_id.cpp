/*
 * Casts the result of getpid, which is positive and never fails.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace tarvo {

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

}  // namespace tarvo
