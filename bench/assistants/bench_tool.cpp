// Stands in for the Claude Code tool in the session benchmark. The plan names
// what to write on standard output:
//   "flood N [W]" N lines as fast as it can (buffered, like a real tool's
//                stdio), each padded to about W bytes when W is given;
//   "rate R N"   N lines at a steady R lines per second, each written at once;
//   "line N"     one line of N bytes ("x" repeated) and no line end.
// Line i reads "<i> <monotonic ns at write> <filler>", so the reader can check
// order and measure latency (CLOCK_MONOTONIC is shared by all processes).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

const char* const kFiller = "the quick brown fox jumps over the lazy dog";

void write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) std::exit(3);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("bench stand-in");
    return 0;
  }
  if (argc < 3) return 2;
  // The plan is the last argument, after "--".
  std::istringstream plan(argv[argc - 1]);
  std::string mode;
  plan >> mode;
  char line[256];
  if (mode == "flood") {
    long long count = 0;
    size_t width = 0;
    plan >> count >> width;
    const std::string padding(width > 64 ? width - 64 : 0, 'w');
    for (long long i = 1; i <= count; ++i) {
      std::printf("%lld %lld %s%s\n", i, monotonic_ns(), kFiller, padding.c_str());
    }
    return 0;
  }
  if (mode == "line") {
    long long size = 0;
    plan >> size;
    const std::string block(1 << 20, 'x');
    for (long long left = size; left > 0; left -= static_cast<long long>(block.size())) {
      write_all(block.data(), static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size()))));
    }
    return 0;
  }
  if (mode == "rate") {
    long long rate = 0, count = 0;
    plan >> rate >> count;
    if (rate <= 0) return 2;
    const long long start = monotonic_ns();
    for (long long i = 1; i <= count; ++i) {
      const long long due = start + (i - 1) * 1000000000LL / rate;
      for (long long now = monotonic_ns(); now < due; now = monotonic_ns()) {
        const long long wait = due - now;
        if (wait > 200000) {
          timespec pause{0, wait - 100000};
          nanosleep(&pause, nullptr);
        }
      }
      const int size = std::snprintf(line, sizeof line, "%lld %lld %s\n", i, monotonic_ns(), kFiller);
      write_all(line, static_cast<size_t>(size));
    }
    return 0;
  }
  return 2;
}
