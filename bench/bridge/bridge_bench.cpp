// Round trips through the bridge:
//  1. one keep-alive connection: a command that needs no serial executor, a
//     tiny static answer of the same server (the 405 that a GET of a command's
//     address gets: the same head, Host and key checks, no command) and a
//     command on the serial executor in turn, p50 of each;
//  2. 1, 8, 32 and 128 clients on connections of their own: throughput and p50
//     of the command, against a minimal epoll server (in this file) that
//     answers the same request with the bytes the bridge answered.
//     The connections are spread over at most four client threads that wait
//     on them with epoll (one thread per client would put 128 client threads
//     on the same cores as the server and measure the scheduler instead); a
//     latency counts from the request going out to the whole answer read;
//  3. memory under attack: peak memory of the program while 40 clients without
//     the key, then 8 with it, send 63 MiB bodies, next to its idle memory;
//     then 8 and 40 clients with the key sending them chunked (1 MiB chunks),
//     whose size is not known before they end.
// Each figure is taken over several rounds; ratios print min, median and max.
// Usage: bridge_bench [rounds] [seconds per client round]
// (TARVO_DEV_BINARY in the environment names another build of the program.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Threads that carry the clients of part 2: half the cores of the machine
// the figures were taken on, the other half left to the server.
constexpr int kClientThreads = 4;

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string key;
};

Server start_server() {
  const char* binary = std::getenv("TARVO_DEV_BINARY") ? std::getenv("TARVO_DEV_BINARY") : TARVO_DEV_BINARY;
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Server server;
  server.pid = fork();
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(binary, binary, "--serve", "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  std::smatch match;
  if (!std::regex_search(line, match, std::regex(R"(127\.0\.0\.1:(\d+)/#key=([0-9a-f]+))"))) {
    std::fprintf(stderr, "unexpected start line: %s\n", line.c_str());
    std::exit(1);
  }
  server.port = std::stoi(match[1]);
  server.key = match[2];
  return server;
}

void stop_server(const Server& server) {
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
}

// Takes one whole answer off the front of `buffer` and answers its status
// code; 0 while the answer is not whole yet.
int take_answer(std::string& buffer) {
  const auto end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const auto length_at = buffer.find("Content-Length: ");
  const size_t length = length_at == std::string::npos ? 0 : std::stoul(buffer.substr(length_at + 16));
  if (buffer.size() < end + 4 + length) return 0;
  const int status = std::stoi(buffer.substr(9, 3));
  buffer.erase(0, end + 4 + length);
  return status;
}

class Connection {
 public:
  explicit Connection(int port) : fd_(tarvo::testing::connect_loopback(port, true)) {
    if (fd_ < 0) std::exit(1);
  }
  ~Connection() { close(fd_); }

  // Sends one request and reads its whole answer; answers the status code.
  int round_trip(const std::string& request) {
    send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    for (;;) {
      if (const int status = take_answer(buffer_)) return status;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return -1;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The bridge's whole answer to one request, as raw bytes.
std::string raw_answer(int port, const std::string& request) {
  const int fd = tarvo::testing::connect_loopback(port, true);
  if (fd < 0) std::exit(1);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string buffer;
  for (;;) {
    std::string rest = buffer;
    if (take_answer(rest) != 0) break;
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) std::exit(1);
    buffer.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return buffer;
}

// The yardstick for commands per second: a minimal HTTP/1.1 server on epoll
// with as many I/O threads as the bridge, each with an epoll loop of its own,
// connections handed to them in turn as they are accepted. It reads a request
// (the head up to its blank line, then Content-Length bytes of body) and
// answers the bytes the bridge answered to a request with the same request
// line; nothing else is checked. Runs in a child process, like the bridge.
struct MinimalServer {
  pid_t pid = -1;
  int port = 0;
};

struct MinimalConnection {
  int fd = -1;
  std::string in, out;
  bool waits_to_write = false;  // EPOLLOUT among its events
};

// Sends what the socket takes; asks for EPOLLOUT only while something is left
// (as the bridge does: it writes at once and waits only for a remainder).
void minimal_send(int poller, MinimalConnection* c) {
  while (!c->out.empty()) {
    const ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    c->out.erase(0, static_cast<size_t>(n));
  }
  if (c->waits_to_write == !c->out.empty()) return;
  c->waits_to_write = !c->out.empty();
  epoll_event event{};
  event.events = EPOLLIN | (c->waits_to_write ? static_cast<uint32_t>(EPOLLOUT) : 0u);
  event.data.ptr = c;
  epoll_ctl(poller, EPOLL_CTL_MOD, c->fd, &event);
}

// Answers every whole request at the front of the connection's input.
void minimal_answer(MinimalConnection* c, const std::vector<std::pair<std::string, std::string>>& answers) {
  static const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  for (;;) {
    const size_t end = c->in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    size_t length = 0;
    for (size_t at = c->in.find("\r\n"); at < end; at = c->in.find("\r\n", at + 2)) {
      if (strncasecmp(c->in.c_str() + at + 2, "content-length:", 15) == 0) {
        length = std::strtoul(c->in.c_str() + at + 17, nullptr, 10);
      }
    }
    if (c->in.size() < end + 4 + length) return;
    const std::string_view line(c->in.data(), c->in.find("\r\n"));
    const std::string* answer = &not_found;
    for (const auto& [request_line, bytes] : answers) {
      if (line == request_line) answer = &bytes;
    }
    c->out += *answer;
    c->in.erase(0, end + 4 + length);
  }
}

void minimal_loop(int poller, const std::vector<std::pair<std::string, std::string>>& answers) {
  std::vector<epoll_event> events(256);
  char chunk[65536];
  for (;;) {
    const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), -1);
    for (int e = 0; e < n; ++e) {
      auto* c = static_cast<MinimalConnection*>(events[static_cast<size_t>(e)].data.ptr);
      if (events[static_cast<size_t>(e)].events & EPOLLIN) {
        const ssize_t got = recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          close(c->fd);
          delete c;
          continue;
        }
        if (got > 0) {
          c->in.append(chunk, static_cast<size_t>(got));
          minimal_answer(c, answers);
        }
      }
      minimal_send(poller, c);
    }
  }
}

MinimalServer start_minimal_server(std::vector<std::pair<std::string, std::string>> answers) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = tarvo::testing::loopback_address(0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    std::exit(1);
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
  MinimalServer server;
  server.port = ntohs(bound.sin_port);
  server.pid = fork();
  if (server.pid != 0) {
    close(listener);
    return server;
  }
  // The bridge's count of I/O threads.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 64u));
  std::vector<int> pollers;
  std::vector<std::thread> loops;
  for (int t = 0; t < threads; ++t) {
    pollers.push_back(epoll_create1(EPOLL_CLOEXEC));
    loops.emplace_back([poller = pollers.back(), &answers] { minimal_loop(poller, answers); });
  }
  for (size_t next = 0;; ++next) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = new MinimalConnection{fd, {}, {}, false};
    epoll_ctl(pollers[next % pollers.size()], EPOLL_CTL_ADD, fd, &event);
  }
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

std::string spread(const std::vector<double>& values, const char* format) {
  char text[160];
  const std::string f = std::string("min ") + format + "  median " + format + "  max " + format;
  std::snprintf(text, sizeof text, f.c_str(), percentile(values, 0), percentile(values, 0.5), percentile(values, 1));
  return text;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Requests {
  std::string command;     // a command with no body: needs no serial executor
  std::string serial;      // a synchronous command with a body, on the serial executor
  std::string yardstick;
};

Requests requests_for(const Server& server) {
  const std::string head = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\nAuthorization: Bearer " +
                           server.key + "\r\n";
  const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  return {"POST /ipc/cancel_test_run HTTP/1.1\r\n" + head + json,
          "POST /ipc/get_session_state HTTP/1.1\r\n" + head + json,
          "GET /ipc/cancel_test_run HTTP/1.1\r\n" + head + "Content-Length: 0\r\n\r\n"};
}

// Throughput and p50 of `clients` connections sending `request` for `seconds`.
struct Load {
  double per_second;
  double p50_us;
  int failures;
};

// The client side of one connection: a request out, then its answer in.
struct ClientConnection {
  int fd = -1;
  std::string buffer;
  Clock::time_point sent;
};

// A few client threads carry all the connections, each waiting on its own
// with epoll, so that 128 clients are 128 connections in flight and not 128
// threads fighting the server for the same cores: the figure then measures
// the server. A connection's latency runs from its request going out to its
// whole answer being read, so it includes the time its thread spends on the
// other connections' answers that arrived first.
Load run_clients(int port, int clients, const std::string& request, int expected, double seconds) {
  const int thread_count = std::min(clients, kClientThreads);
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(thread_count));
  std::vector<std::thread> threads;
  Clock::time_point end;
  for (int t = 0; t < thread_count; ++t) {
    const int mine = clients / thread_count + (t < clients % thread_count ? 1 : 0);
    threads.emplace_back([&, t, mine] {
      const int poller = epoll_create1(EPOLL_CLOEXEC);
      std::vector<ClientConnection> connections(static_cast<size_t>(mine));
      for (size_t i = 0; i < connections.size(); ++i) {
        connections[i].fd = tarvo::testing::connect_loopback(port, true);
        if (connections[i].fd < 0) std::exit(1);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(poller, EPOLL_CTL_ADD, connections[i].fd, &event);
      }
      ++ready;
      while (!go.load()) std::this_thread::yield();
      auto& times = latencies[static_cast<size_t>(t)];
      auto send_request = [&](ClientConnection& c) {
        c.sent = Clock::now();
        return send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
      };
      int open = 0;
      for (auto& c : connections) {
        if (!send_request(c)) {
          ++failures;
          continue;
        }
        ++open;
      }
      std::vector<epoll_event> events(connections.size());
      char chunk[65536];
      while (open > 0) {
        const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 1000);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failures += open;
          break;
        }
        for (int e = 0; e < n; ++e) {
          auto& c = connections[events[static_cast<size_t>(e)].data.u64];
          const ssize_t got = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
          if (got <= 0) {
            ++failures;
            --open;
            epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
            continue;
          }
          c.buffer.append(chunk, static_cast<size_t>(got));
          const int status = take_answer(c.buffer);
          if (status == 0) continue;  // not whole yet
          const auto now = Clock::now();
          if (status != expected) {
            ++failures;
            --open;
            epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
            continue;
          }
          times.push_back(micros(now - c.sent));
          if (now >= end || !send_request(c)) {
            --open;
            epoll_ctl(poller, EPOLL_CTL_DEL, c.fd, nullptr);
          }
        }
      }
      for (auto& c : connections) close(c.fd);
      close(poller);
    });
  }
  while (ready.load() < thread_count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  return {static_cast<double>(all.size()) / elapsed, percentile(all, 0.5), failures.load()};
}

long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

// Idle and peak memory of a fresh server while `clients` connections each
// send a 63 MiB text/plain body to a command's address, with its length or
// chunked.
void attack(const char* label, int clients, bool with_key, bool chunked = false) {
  const Server server = start_server();
  const Requests requests = requests_for(server);
  {
    Connection warm(server.port);
    for (int i = 0; i < 50; ++i) warm.round_trip(requests.command);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idle = status_kb(server.pid, "VmRSS");
  const size_t size = 63 * 1024 * 1024;
  std::string body;
  if (chunked) {
    const size_t piece = 1024 * 1024;
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
    for (size_t left = size; left > 0; left -= piece) body.append(size_line).append(piece, 'a').append("\r\n");
    body += "0\r\n\r\n";
  } else {
    body.assign(size, 'a');
  }
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                           "\r\n" + (with_key ? "Authorization: Bearer " + server.key + "\r\n" : std::string()) +
                           "Content-Type: text/plain\r\n" +
                           (chunked ? std::string("Transfer-Encoding: chunked")
                                    : "Content-Length: " + std::to_string(size)) +
                           "\r\n\r\n";
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      const int fd = tarvo::testing::connect_loopback(server.port, true);
      if (fd < 0) return;
      send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      size_t sent = 0;
      while (sent < body.size()) {
        const ssize_t n = send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // refused and closed
        sent += static_cast<size_t>(n);
      }
      char answer[512];
      if (recv(fd, answer, sizeof answer, 0) > 0) ++answered;
      close(fd);
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = status_kb(server.pid, "VmHWM");
  std::printf("  %-34s idle %6.1f MB   peak %7.1f MB   (%d of %d answered, %.1f s)\n", label, idle / 1024.0,
              peak / 1024.0, answered.load(), clients, seconds);
  stop_server(server);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  signal(SIGPIPE, SIG_IGN);
  const Server server = start_server();
  const Requests requests = requests_for(server);

  // 1. One connection, command and static answer in turn.
  std::vector<double> ratios, serial_ratios, command_p50s, serial_p50s, static_p50s;
  {
    Connection connection(server.port);
    for (int i = 0; i < 500; ++i) {  // warm-up
      connection.round_trip(requests.command);
      connection.round_trip(requests.serial);
      connection.round_trip(requests.yardstick);
    }
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> command_us, serial_us, static_us;
      for (int i = 0; i < 3000; ++i) {
        const auto t0 = Clock::now();
        if (connection.round_trip(requests.command) != 200) return 1;
        const auto t1 = Clock::now();
        if (connection.round_trip(requests.yardstick) != 405) return 1;
        const auto t2 = Clock::now();
        if (connection.round_trip(requests.serial) != 200) return 1;
        const auto t3 = Clock::now();
        command_us.push_back(micros(t1 - t0));
        static_us.push_back(micros(t2 - t1));
        serial_us.push_back(micros(t3 - t2));
      }
      command_p50s.push_back(percentile(command_us, 0.5));
      serial_p50s.push_back(percentile(serial_us, 0.5));
      static_p50s.push_back(percentile(static_us, 0.5));
      ratios.push_back(command_p50s.back() / static_p50s.back());
      serial_ratios.push_back(serial_p50s.back() / static_p50s.back());
    }
  }
  std::printf("one keep-alive connection, %d rounds of 3000 round trips each\n", rounds);
  std::printf("  command p50 (cancel_test_run)          %s us\n", spread(command_p50s, "%6.1f").c_str());
  std::printf("  serial command p50 (get_session_state) %s us\n", spread(serial_p50s, "%6.1f").c_str());
  std::printf("  static answer p50                      %s us\n", spread(static_p50s, "%6.1f").c_str());
  std::printf("  command / static         %s   (target <= 1.25)\n", spread(ratios, "%5.2f").c_str());
  std::printf("  serial command / static  %s\n", spread(serial_ratios, "%5.2f").c_str());

  // 2. Clients on connections of their own, against the minimal server.
  const MinimalServer minimal =
      start_minimal_server({{requests.command.substr(0, requests.command.find("\r\n")),
                             raw_answer(server.port, requests.command)}});
  std::printf("clients on connections of their own (on up to %d client threads), %d rounds of %.1f s each,\n"
              "against a minimal epoll server answering the bridge's bytes\n",
              kClientThreads, rounds, seconds);
  // Each round runs every size back to back, so that the ratio of one size to
  // another compares figures taken moments apart on a machine whose load
  // moves; within a size the bridge and the minimal server go first in turn.
  const std::vector<int> sizes{1, 8, 32, 128};
  struct Figures {
    std::vector<double> command_rate, minimal_rate, command_p50, minimal_p50, ratio;
  };
  std::vector<Figures> figures(sizes.size());
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      Load command{}, yardstick{};
      if (round % 2 == 0) {
        command = run_clients(server.port, sizes[s], requests.command, 200, seconds);
        yardstick = run_clients(minimal.port, sizes[s], requests.command, 200, seconds);
      } else {
        yardstick = run_clients(minimal.port, sizes[s], requests.command, 200, seconds);
        command = run_clients(server.port, sizes[s], requests.command, 200, seconds);
      }
      failures += command.failures + yardstick.failures;
      auto& f = figures[s];
      f.command_rate.push_back(command.per_second);
      f.minimal_rate.push_back(yardstick.per_second);
      f.command_p50.push_back(command.p50_us);
      f.minimal_p50.push_back(yardstick.p50_us);
      f.ratio.push_back(command.per_second / yardstick.per_second);
    }
  }
  for (size_t s = 0; s < sizes.size(); ++s) {
    const auto& f = figures[s];
    std::printf("  %3d clients  bridge commands/s  %s\n", sizes[s], spread(f.command_rate, "%7.0f").c_str());
    std::printf("               minimal server/s   %s\n", spread(f.minimal_rate, "%7.0f").c_str());
    std::printf("               bridge p50 %s us, minimal p50 %s us\n", spread(f.command_p50, "%6.1f").c_str(),
                spread(f.minimal_p50, "%6.1f").c_str());
    std::printf("               bridge / minimal commands/s  %s%s\n", spread(f.ratio, "%5.2f").c_str(),
                sizes[s] >= 32 ? "   (target >= 0.90)" : "");
  }
  std::vector<double> scaling;
  for (int round = 0; round < rounds; ++round) {
    const auto r = static_cast<size_t>(round);
    scaling.push_back(figures[3].command_rate[r] / figures[2].command_rate[r]);
  }
  std::printf("  commands/s at 128 clients / at 32   %s   (target >= 1)\n", spread(scaling, "%5.2f").c_str());
  if (failures) std::printf("  %d failed round trips\n", failures);
  kill(minimal.pid, SIGKILL);
  waitpid(minimal.pid, nullptr, 0);
  stop_server(server);

  // 3. Memory under attack, each on a fresh server.
  std::printf("memory while clients send 63 MiB bodies (fresh server each)\n");
  attack("40 clients without the key", 40, false);
  attack("8 clients with the key", 8, true);
  attack("8 clients with the key, chunked", 8, true, true);
  attack("40 clients with the key, chunked", 40, true, true);
  return failures == 0 ? 0 : 1;
}
