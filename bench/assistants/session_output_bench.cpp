// How fast and how safely a session's output reaches /events listeners,
// through the real binary in serve mode with a stand-in tool on PATH:
//   1. throughput: 200,000 lines written as fast as the tool can; every line
//      must reach the listener, in order;
//   2. latency: a steady 10,000 lines per second; time from the tool's write
//      to the listener's read (p50, p99);
//   3. a listener that stops reading: the session must still finish, and the
//      program's memory must stay bounded (growth of its peak resident size);
//   4. a slow listener (50 µs per event) on 100,000 lines: none may be lost;
//      paced listeners that read 250 KB/s, or 1,000 lines/s, of 100,000 lines:
//      once the socket's buffers are full, each batch the server writes takes
//      them longer than the hub's patience, yet none may be lost or cut off;
//   5. one line of 160 MB without a line end: the time until the listener has
//      it, and the program's CPU time, next to `cat` of the same bytes.
// Run: build/bench/assistants/assistants_bench [--rounds N] [throughput] [latency] [stalled] [slow] [paced]
//      [longline]
// (all by default; each timed section prints its rounds and their min, median
// and max; prints figures, gives no verdict)
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_process.h"
#include "support/event_stream.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using tarvo::testing::AppProcess;
using tarvo::testing::EventStream;
using tarvo::testing::TempDir;
using tarvo::testing::TempHome;
using Clock = std::chrono::steady_clock;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The tool's line ("<i> <ns> <filler>") out of an event line.
struct ToolLine {
  long long index = -1;
  long long written_ns = 0;
};

std::optional<ToolLine> parse_event(const std::string& event) {
  static const std::string key = "\"line\":\"";
  const size_t at = event.find(key);
  if (at == std::string::npos) return std::nullopt;
  ToolLine line;
  if (std::sscanf(event.c_str() + at + key.size(), "%lld %lld", &line.index, &line.written_ns) != 2) {
    return std::nullopt;
  }
  return line;
}

struct Memory {
  long rss_kb = 0;
  long peak_kb = 0;
};

Memory memory_of(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.rss_kb = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) memory.peak_kb = std::atol(line.c_str() + 6);
  }
  return memory;
}

// "min a, median b, max c" of the rounds' figures.
std::string spread(std::vector<double> values, const char* format) {
  if (values.empty()) return "no rounds";
  std::sort(values.begin(), values.end());
  const double median = values.size() % 2 ? values[values.size() / 2]
                                          : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  char text[160];
  const std::string pattern = std::string("min ") + format + ", median " + format + ", max " + format;
  std::snprintf(text, sizeof text, pattern.c_str(), values.front(), median, values.back());
  return text;
}

class Bench {
 public:
  Bench() {
    std::filesystem::create_symlink(BENCH_TOOL, bin_.path() / "claude");
    app_.emplace(std::map<std::string, std::string>{{"PATH", bin_.path().string() + ":/usr/bin:/bin"}});
  }

  AppProcess& app() { return *app_; }

  bool start(const std::string& plan) {
    const std::string body = "{\"plan\":\"" + plan + "\",\"projectPath\":\"" + home_.home().string() + "\"}";
    const auto reply = app_->invoke("start_assistant_session", body);
    if (reply.status != 200) std::fprintf(stderr, "start failed: %s\n", reply.body.c_str());
    return reply.status == 200;
  }

  bool wait_idle(std::chrono::seconds limit = 120s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (app_->invoke("get_session_state").body.find("\"running\":false") != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  TempHome home_;
  TempDir bin_;
  std::optional<AppProcess> app_;
};

// Reads until `count` lines came, the stream ends or stays silent for 10 s.
struct Reading {
  long long received = 0;
  long long out_of_order = 0;
  bool cut_off = false;
  std::vector<long long> latencies_ns;
};

// Lines written before `since_ns` are skipped: the tail of an earlier
// session may still be on its way when the next one starts.
Reading read_lines(EventStream& events, long long count, bool measure_latency, long long since_ns) {
  Reading reading;
  long long expected = 1;
  if (measure_latency) reading.latencies_ns.reserve(static_cast<size_t>(count));
  while (reading.received < count) {
    auto event = events.next_line(10s);
    if (!event) {
      reading.cut_off = events.ended();
      break;
    }
    const long long now = monotonic_ns();
    auto line = parse_event(*event);
    if (!line || line->written_ns < since_ns) continue;
    ++reading.received;
    if (line->index != expected) ++reading.out_of_order;
    expected = line->index + 1;
    if (measure_latency) reading.latencies_ns.push_back(now - line->written_ns);
  }
  return reading;
}

void throughput(Bench& bench, long long lines, int rounds) {
  std::vector<double> times;
  for (int round = 1; round <= rounds; ++round) {
    EventStream events(bench.app().port(), bench.app().key());
    const auto begin = Clock::now();
    const long long since = monotonic_ns();
    if (!bench.start("flood " + std::to_string(lines))) return;
    const auto reading = read_lines(events, lines, false, since);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    bench.wait_idle();
    std::printf("  round %d: %lld of %lld lines in %.3f s = %.0f lines/s; lost %lld, out of order %lld%s\n", round,
                reading.received, lines, seconds, reading.received / seconds, lines - reading.received,
                reading.out_of_order, reading.cut_off ? " (listener cut off)" : "");
    if (reading.received == lines && reading.out_of_order == 0) times.push_back(seconds);
  }
  std::printf("  %zu whole rounds: %s s\n", times.size(), spread(times, "%.3f").c_str());
}

void latency(Bench& bench, long long rate, long long lines, int rounds) {
  std::vector<double> p50s, p99s, maxima;
  for (int round = 1; round <= rounds; ++round) {
    EventStream events(bench.app().port(), bench.app().key());
    const long long since = monotonic_ns();
    if (!bench.start("rate " + std::to_string(rate) + " " + std::to_string(lines))) return;
    auto reading = read_lines(events, lines, true, since);
    bench.wait_idle();
    auto& l = reading.latencies_ns;
    if (l.empty()) continue;
    std::sort(l.begin(), l.end());
    const auto at = [&](double q) { return l[std::min(l.size() - 1, static_cast<size_t>(q * l.size()))] / 1e6; };
    std::printf("  round %d, %lld lines at %lld/s: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms; lost %lld, "
                "out of order %lld\n",
                round, lines, rate, at(0.50), at(0.90), at(0.99), l.back() / 1e6, lines - reading.received,
                reading.out_of_order);
    p50s.push_back(at(0.50));
    p99s.push_back(at(0.99));
    maxima.push_back(l.back() / 1e6);
  }
  std::printf("  p50: %s ms\n  p99: %s ms\n  max: %s ms\n", spread(p50s, "%.3f").c_str(),
              spread(p99s, "%.3f").c_str(), spread(maxima, "%.3f").c_str());
}

void stalled_listener(Bench& bench, long long lines, bool with_reader, size_t width = 0, bool with_stalled = true) {
  const pid_t pid = bench.app().pid();
  const Memory before = memory_of(pid);
  std::optional<EventStream> stalled;
  if (with_stalled) stalled.emplace(bench.app().port(), bench.app().key(), 4096);
  std::optional<EventStream> reader;
  if (with_reader) reader.emplace(bench.app().port(), bench.app().key());
  const auto begin = Clock::now();
  const long long since = monotonic_ns();
  if (!bench.start("flood " + std::to_string(lines) + " " + std::to_string(width))) return;
  Reading reading;
  if (reader) reading = read_lines(*reader, lines, false, since);
  const bool finished = bench.wait_idle();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const Memory after = memory_of(pid);
  std::printf("  %lld lines of %s, %s%s: session %s in %.3f s\n", lines,
              width ? (std::to_string(width / 1024) + " KiB").c_str() : "~90 bytes",
              with_stalled ? "one listener not reading" : "no listener (for comparison)",
              with_reader ? ", one reading" : "", finished ? "finished" : "DID NOT FINISH", seconds);
  if (reader) {
    std::printf("    reading listener: %lld of %lld lines, out of order %lld%s\n", reading.received, lines,
                reading.out_of_order, reading.cut_off ? " (cut off)" : "");
  }
  if (stalled) {
    long long stalled_got = 0;
    while (auto event = stalled->next_line(2s)) ++stalled_got;
    std::printf("    stalled listener, read afterwards: %lld lines, then %s\n", stalled_got,
                stalled->ended() ? "its stream ended (cut off)" : "silence (still open)");
  }
  std::printf("    memory: resident %ld -> %ld kB, peak %ld -> %ld kB (peak growth %.2f MB)\n", before.rss_kb,
              after.rss_kb, before.peak_kb, after.peak_kb, (after.peak_kb - before.peak_kb) / 1024.0);
}

// Reads like a listener that does 50 µs of work per event.
double slow_reader(Bench& bench, long long lines, std::chrono::microseconds per_event) {
  EventStream events(bench.app().port(), bench.app().key());
  const auto begin = Clock::now();
  const long long since = monotonic_ns();
  if (!bench.start("flood " + std::to_string(lines))) return 0;
  Reading reading;
  long long expected = 1;
  while (reading.received < lines) {
    auto event = events.next_line(10s);
    if (!event) {
      reading.cut_off = events.ended();
      break;
    }
    const auto busy_until = Clock::now() + per_event;
    auto line = parse_event(*event);
    if (line && line->written_ns >= since) {
      ++reading.received;
      if (line->index != expected) ++reading.out_of_order;
      expected = line->index + 1;
    }
    while (Clock::now() < busy_until) {
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  bench.wait_idle();
  std::printf("  %lld lines, %lld us per event: received %lld, lost %lld, out of order %lld in %.2f s%s\n", lines,
              static_cast<long long>(per_event.count()), reading.received, lines - reading.received,
              reading.out_of_order, seconds, reading.cut_off ? " (listener cut off)" : "");
  return reading.received == lines && reading.out_of_order == 0 ? seconds : 0;
}

// Reads no faster than `bytes_per_second` of stream text or `lines_per_second`
// lines (0: no such bound), like a client on a slow link or a busy page.
double paced_reader(Bench& bench, long long lines, double bytes_per_second, double lines_per_second) {
  EventStream events(bench.app().port(), bench.app().key());
  const auto begin = Clock::now();
  const long long since = monotonic_ns();
  if (!bench.start("flood " + std::to_string(lines))) return 0;
  Reading reading;
  long long expected = 1;
  double bytes = 0, taken = 0;
  while (reading.received < lines) {
    auto event = events.next_line(10s);
    if (!event) {
      reading.cut_off = events.ended();
      break;
    }
    bytes += static_cast<double>(event->size() + 1);
    taken += 1;
    auto line = parse_event(*event);
    if (line && line->written_ns >= since) {
      ++reading.received;
      if (line->index != expected) ++reading.out_of_order;
      expected = line->index + 1;
    }
    const double due = std::max(bytes_per_second > 0 ? bytes / bytes_per_second : 0.0,
                                lines_per_second > 0 ? taken / lines_per_second : 0.0);
    std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due)));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  bench.wait_idle();
  std::printf("  %lld lines at %s: received %lld, lost %lld, out of order %lld in %.2f s (%.0f KB/s, %.0f lines/s)%s\n",
              lines,
              bytes_per_second > 0 ? (std::to_string(static_cast<long long>(bytes_per_second / 1000)) + " KB/s").c_str()
                                   : (std::to_string(static_cast<long long>(lines_per_second)) + " lines/s").c_str(),
              reading.received, lines - reading.received, reading.out_of_order, seconds, bytes / seconds / 1000,
              taken / seconds, reading.cut_off ? " (listener cut off)" : "");
  return reading.received == lines && reading.out_of_order == 0 ? seconds : 0;
}

double cpu_seconds_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double long_line(Bench& bench, long long size) {
  // The floor: the same bytes from a file through `cat` into a pipe read here.
  TempDir scratch;
  const auto file = scratch.path() / "line.txt";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (long long left = size; left > 0; left -= static_cast<long long>(block.size())) {
      out.write(block.data(), std::min<long long>(left, static_cast<long long>(block.size())));
    }
  }
  const auto cat_begin = Clock::now();
  FILE* cat = ::popen(("cat '" + file.string() + "'").c_str(), "r");
  long long cat_bytes = 0;
  std::vector<char> buffer(1 << 16);
  for (size_t n; cat && (n = std::fread(buffer.data(), 1, buffer.size(), cat)) > 0;) cat_bytes += static_cast<long long>(n);
  if (cat) ::pclose(cat);
  const double cat_seconds = std::chrono::duration<double>(Clock::now() - cat_begin).count();

  EventStream events(bench.app().port(), bench.app().key());
  const double cpu_before = cpu_seconds_of(bench.app().pid());
  const auto begin = Clock::now();
  if (!bench.start("line " + std::to_string(size))) return 0;
  auto event = events.next_line(600s);
  // Short lines are an earlier session's tail.
  while (event && event->size() < 1000) event = events.next_line(600s);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  bench.wait_idle();
  const double cpu = cpu_seconds_of(bench.app().pid()) - cpu_before;
  const size_t at = event ? event->find("\"line\":\"") : std::string::npos;
  const size_t got = at == std::string::npos ? 0 : event->find('"', at + 8) - (at + 8);
  std::printf("  one line of %lld MB: at the listener after %.2f s (program CPU %.2f s), %s; cat of the same bytes: "
              "%.2f s (%lld bytes); ratio %.1fx\n",
              size / 1000000, seconds, cpu, got == static_cast<size_t>(size) ? "whole" : "NOT WHOLE", cat_seconds,
              cat_bytes, seconds / cat_seconds);
  return got == static_cast<size_t>(size) ? seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Sections to run: any of "throughput", "latency", "stalled", "slow", "paced", "longline"; none: all.
  // "--rounds N" repeats each timed section N times (default 5 for throughput, 3 for the others).
  int rounds = 0;
  std::vector<std::string> sections;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      sections.push_back(argv[i]);
    }
  }
  const auto wanted = [&](const char* section) {
    return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end();
  };
  const auto rounds_or = [&](int fallback) { return rounds > 0 ? rounds : fallback; };
  Bench bench;
  {
    // Warm-up: threads, buffers and the allocator's first arenas.
    EventStream events(bench.app().port(), bench.app().key());
    bench.start("flood 20000");
    read_lines(events, 20000, false, 0);
    bench.wait_idle();
  }
  if (wanted("throughput")) {
    std::printf("Throughput (stand-in writes as fast as it can):\n");
    throughput(bench, 200000, rounds_or(5));
  }
  if (wanted("latency")) {
    std::printf("Latency, tool write -> listener read:\n");
    latency(bench, 10000, 50000, rounds_or(3));
  }
  if (wanted("stalled")) {
    std::printf("A listener that stops reading:\n");
    stalled_listener(bench, 1000000, false);
    stalled_listener(bench, 1000000, true);
    // Long lines: the session's channel alone holds up to 256 of them.
    stalled_listener(bench, 20000, false, 64 * 1024, false);
    stalled_listener(bench, 20000, false, 64 * 1024);
  }
  if (wanted("slow")) {
    std::printf("A listener that spends 50 us on each event:\n");
    std::vector<double> times;
    for (int round = 0; round < rounds_or(3); ++round) {
      if (const double seconds = slow_reader(bench, 100000, std::chrono::microseconds(50)); seconds > 0) {
        times.push_back(seconds);
      }
    }
    std::printf("  %zu rounds without loss: %s s\n", times.size(), spread(times, "%.2f").c_str());
  }
  if (wanted("paced")) {
    std::printf("Listeners that read at a steady slow pace (one round each):\n");
    paced_reader(bench, 100000, 250000, 0);
    paced_reader(bench, 100000, 0, 1000);
  }
  if (wanted("longline")) {
    std::printf("One long line:\n");
    std::vector<double> times;
    for (int round = 0; round < rounds_or(3); ++round) {
      if (const double seconds = long_line(bench, 160000000); seconds > 0) times.push_back(seconds);
    }
    std::printf("  %zu rounds whole: %s s\n", times.size(), spread(times, "%.2f").c_str());
  }
  return 0;
}
