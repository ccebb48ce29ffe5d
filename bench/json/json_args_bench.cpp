// Reads call arguments as the bridge does (value, repeated keys, positions)
// for a small body, bodies crafted to be costly and large flat bodies; prints
// the best time of N runs and the reading's peak memory, each body in a child
// process of its own so that one body's peak does not hide the next one's.
// Usage: bench_json_args [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/command.h"

namespace {

std::string nested_under_long_keys(size_t levels, size_t key_length, const std::string& inner) {
  const std::string key = "\"" + std::string(key_length, 'k') + "\":";
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{" + key;
  text += inner;
  text.append(levels, '}');
  return text;
}

std::string repeated(const std::string& item, size_t count, char open, char close) {
  std::string text(1, open);
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text + close;
}

// Best time in milliseconds and peak memory growth in KiB, measured in a child.
void measure(const char* name, const std::string& body, int runs) {
  int out[2];
  if (::pipe(out) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto args = tarvo::parse_call_args(body);
      if (!args) ::_exit(1);
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      best = std::min(best, elapsed.count());
    }
    ::getrusage(RUSAGE_SELF, &after);
    const double figures[2] = {best, static_cast<double>(after.ru_maxrss - before.ru_maxrss)};
    ::_exit(::write(out[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
  }
  ::close(out[1]);
  double figures[2] = {-1, -1};
  const bool read = ::read(out[0], figures, sizeof figures) == sizeof figures;
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read) {
    std::printf("{\"body\":\"%s\",\"failed\":true}\n", name);
    return;
  }
  std::printf("{\"body\":\"%s\",\"bytes\":%zu,\"best_ms\":%.3f,\"peak_growth_kib\":%.0f}\n", name, body.size(),
              figures[0], figures[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::stoi(argv[1])) : 5;
  measure("small", R"({"path":"/home/user/project","config":{"build_command":"make","port":8080}})", runs);
  measure("keys 400 bytes long, 127 deep, 1,000 values",
          nested_under_long_keys(127, 400, repeated("0", 1000, '[', ']')), runs);
  measure("keys 400 bytes long, 127 deep, 1,000 repeated keys", nested_under_long_keys(127, 400, repeated("\"a\":0", 1000, '{', '}')),
          runs);
  measure("flat array of zeros (64 KiB)", repeated("0", 32 * 1024 - 1, '[', ']'), runs);
  measure("keys 1,000 bytes long, 127 deep, 40,000 values",
          nested_under_long_keys(127, 1000, repeated("0", 40000, '[', ']')), runs);
  measure("flat array of zeros (16 MiB)", repeated("0", 8 * 1024 * 1024 - 1, '[', ']'), runs);
  return 0;
}
