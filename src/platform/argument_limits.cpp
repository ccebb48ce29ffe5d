#include "platform/argument_limits.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace tarvo {
namespace {

// Linux takes at most 32 pages for one argument, and caps the total at three
// quarters of 8 MiB whatever the stack limit lets sysconf report.
constexpr size_t kLinuxArgumentLimit = 32 * 4096;
constexpr size_t kLinuxTotalCap = 6 * 1024 * 1024;

}  // namespace

ArgumentLimits child_argument_limits() {
  const long reported = sysconf(_SC_ARG_MAX);
  size_t total = reported > 0 ? static_cast<size_t>(reported) : kLinuxArgumentLimit;
  total = std::min(total, kLinuxTotalCap);
  size_t environment = sizeof(char*);  // the vector's closing null
  for (char** entry = environ; entry && *entry; ++entry) environment += argument_cost(std::strlen(*entry));
  return ArgumentLimits{total > environment ? total - environment : 0, kLinuxArgumentLimit};
}

}  // namespace tarvo
