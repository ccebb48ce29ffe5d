// Finding the processes a child started, for ending them together. A child
// that starts a session of its own (setsid) leaves its parent's group, so
// killing the group alone would miss it; its parent link in /proc remains.
// Limit: a descendant whose parent has already exited was adopted by another
// process and is no longer found here.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tarvo {

// Writes the process ids of the living descendants of `root` (not `root`
// itself) into `out`, parents before their children, and answers how many;
// at most `capacity`. Only system calls a signal handler may make.
size_t find_descendants(pid_t root, pid_t* out, size_t capacity);

}  // namespace tarvo
