// Round trips through the bridge: a synchronous command against a small static
// asset on the same keep-alive connection, then throughput with 32 clients.
// Usage: bridge_bench [iterations]   (prints its figures)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string key;
};

Server start_server() {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  Server server;
  server.pid = fork();
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", "--port", "0", static_cast<char*>(nullptr));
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

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(1);
  }
  ~Connection() { close(fd_); }

  // Sends one request and reads its whole answer; answers the status code.
  int round_trip(const std::string& request) {
    send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto length_at = buffer_.find("Content-Length: ");
        const size_t length = length_at == std::string::npos ? 0 : std::stoul(buffer_.substr(length_at + 16));
        if (buffer_.size() >= end + 4 + length) {
          const int status = std::stoi(buffer_.substr(9, 3));
          buffer_.erase(0, end + 4 + length);
          return status;
        }
      }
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

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 5000;
  const Server server = start_server();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";
  const std::string command = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + host + "Authorization: Bearer " + server.key +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  // A path that names no asset is answered with the start page.
  const std::string asset = "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n";

  std::vector<double> command_us, asset_us;
  {
    Connection connection(server.port);
    for (int i = 0; i < 200; ++i) {  // warm-up
      connection.round_trip(command);
      connection.round_trip(asset);
    }
    for (int i = 0; i < iterations; ++i) {
      auto t0 = Clock::now();
      if (connection.round_trip(command) != 200) return 1;
      auto t1 = Clock::now();
      if (connection.round_trip(asset) != 200) return 1;
      auto t2 = Clock::now();
      command_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      asset_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
  }
  const double command_p50 = percentile(command_us, 0.5), asset_p50 = percentile(asset_us, 0.5);
  std::printf("one keep-alive connection, %d round trips each\n", iterations);
  std::printf("  sync command  p50 %8.1f us   p99 %8.1f us\n", command_p50, percentile(command_us, 0.99));
  std::printf("  static asset  p50 %8.1f us   p99 %8.1f us\n", asset_p50, percentile(asset_us, 0.99));
  std::printf("  command p50 / asset p50 = %.2f (target <= 1.5)\n", command_p50 / asset_p50);

  constexpr int kClients = 32;
  const int per_client = std::max(1, iterations / 4);
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      Connection connection(server.port);
      for (int i = 0; i < per_client; ++i) {
        if (connection.round_trip(command) != 200) ++failures;
      }
    });
  }
  for (auto& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d concurrent clients, %d commands each: %.0f commands/s, %d failures\n", kClients, per_client,
              kClients * per_client / seconds, failures.load());

  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  return failures.load() == 0 ? 0 : 1;
}
