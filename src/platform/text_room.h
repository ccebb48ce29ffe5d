// Room for texts that may grow to hundreds of megabytes (a tool's line
// without a line end, the event that carries it).
#pragma once

#include <cstddef>
#include <string>

namespace tarvo {

// From this size on, room is asked to be backed by huge pages.
inline constexpr size_t kLargeTextRoom = 8 * 1024 * 1024;

// Makes room in `text` for at least `capacity` bytes, keeping its content.
// Large room is backed by huge pages where the system gives them: faulting a
// fresh buffer in 4 KiB at a time costs more than filling it.
void reserve_text(std::string& text, size_t capacity);

}  // namespace tarvo
