// How much a program may be started with. Each argument costs its bytes, its
// terminating NUL and its pointer in the argument vector; the arguments and
// the environment share one total, and one argument alone has a limit of its
// own. Past either, the start fails, so a caller measures before it builds.
#pragma once

#include <cstddef>

namespace tarvo {

struct ArgumentLimits {
  size_t total = 0;         // for every argument together
  size_t per_argument = 0;  // for one argument, its NUL included
};

// The limits for a child started by this process with its environment: the
// system's total less what the environment already takes.
ArgumentLimits child_argument_limits();

// What one argument of `bytes` bytes costs against the total.
constexpr size_t argument_cost(size_t bytes) { return bytes + 1 + sizeof(char*); }

}  // namespace tarvo
