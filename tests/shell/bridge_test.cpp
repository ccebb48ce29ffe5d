// The bridge contract, through the real binary in serve mode.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/app_process.h"
#include "support/temp_home.h"

namespace tarvo::testing {
namespace {

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string read_some(int fd) {
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class Bridge : public ::testing::Test {
 protected:
  TempHome home;
  AppProcess app{{{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}}};

  std::string url(const std::string& path) const { return app.base_url() + path; }
  std::string bearer() const { return "Authorization: Bearer " + app.key(); }
};

TEST_F(Bridge, AuthorisationAndOriginChecks) {
  const std::string ipc = url("/ipc/cancel_test_run");
  const std::string own_origin = "Origin: http://127.0.0.1:" + std::to_string(app.port());
  const struct {
    std::vector<std::string> headers;
    long status;
  } cases[] = {
      {{}, 401},
      {{"Authorization: Bearer wrong"}, 401},
      {{"Authorization: Bearer " + app.key() + "x"}, 401},
      {{"Authorization: " + app.key()}, 401},
      {{bearer()}, 200},
      {{bearer(), own_origin}, 200},
      {{bearer(), "Origin: http://localhost:" + std::to_string(app.port())}, 200},
      {{bearer(), "Origin: http://evil.example"}, 403},
      {{bearer(), "Origin: null"}, 403},
      {{bearer(), "Host: evil.example"}, 403},
      {{bearer(), "Host: 127.0.0.1:1"}, 403},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.push_back("Content-Type: application/json");
    const auto result = http_request("POST", ipc, headers, "{}");
    EXPECT_EQ(result.status, c.status) << (c.headers.empty() ? "no headers" : c.headers.back());
    if (c.status == 200) EXPECT_EQ(result.body, "null");
  }
  EXPECT_EQ(http_request("GET", url("/events"), {"Authorization: Bearer nope"}).status, 401);
  EXPECT_EQ(http_request("GET", url("/"), {"Host: evil.example"}).status, 403);
  // The key never rides along on answers.
  const auto answer = http_request("POST", ipc, {bearer()}, "");
  EXPECT_EQ(answer.body.find(app.key()), std::string::npos);
}

TEST_F(Bridge, AnswersAndErrorTexts) {
  const struct {
    std::string name;
    std::string body;
    long status;
    std::string answer;
  } cases[] = {
      {"cancel_build_check", "{\"anything\": [1]}", 200, "null"},
      {"select_project_directory", "", 200, "null"},
      {"no_such_command", "{}", 400, "\"Command no_such_command not found\""},
      {"CANCEL_TEST_RUN", "{}", 400, "\"Command CANCEL_TEST_RUN not found\""},
      {"cancel_test_run%20", "{}", 400, "\"Command cancel_test_run  not found\""},
      {"plugin:app%7Cversion", "{}", 200, "\"0.4.8\""},
      {"plugin:window%7Cclose", "{}", 400, "\"Command plugin:window|close not allowed by ACL\""},
      {"plugin:updater%7Ccheck", "{}", 400, "\"The updater is not available on this platform\""},
      {"plugin:event%7Clisten", "{\"event\": 5}", 400,
       "\"invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string\""},
      {"plugin:event%7Cunlisten", "{\"event\": \"assistant-output\", \"eventId\": 1}", 200, "null"},
  };
  for (const auto& c : cases) {
    const auto result = app.invoke(c.name, c.body);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.body, c.answer) << c.name;
    EXPECT_EQ(result.content_type, "application/json") << c.name;
  }
  const auto listen = app.invoke("plugin:event%7Clisten", R"({"event": "assistant-output"})");
  EXPECT_EQ(listen.status, 200);
  EXPECT_GT(std::stoll(listen.body), 0);
}

TEST_F(Bridge, BodiesThatAreNotJsonArguments) {
  const auto bytes = http_request("POST", url("/ipc/plugin:event%7Clisten"),
                                  {bearer(), "Content-Type: application/octet-stream"}, "raw");
  EXPECT_EQ(bytes.status, 400);
  EXPECT_EQ(bytes.body,
            "\"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen expected a value "
            "for key event but the IPC call used a bytes payload\"");

  const auto broken = http_request("POST", url("/ipc/cancel_test_run"),
                                   {bearer(), "Content-Type: application/json; charset=utf-8"}, "{\"a\":");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind("\"invalid JSON arguments: ", 0), 0u) << broken.body;

  EXPECT_EQ(http_request("GET", url("/ipc/cancel_test_run"), {bearer()}).status, 405);
}

TEST_F(Bridge, NoCorsHeadersOnBridgePaths) {
  const auto preflight = http_request("OPTIONS", url("/ipc/cancel_test_run"),
                                      {"Origin: http://evil.example", "Access-Control-Request-Method: POST"});
  EXPECT_EQ(preflight.status, 403);
}

TEST_F(Bridge, SurvivesMalformedHugeTruncatedAndIdleConnections) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  // Garbage instead of a request line: a clean close.
  const int garbage = connect_to(app.port());
  ASSERT_GE(garbage, 0);
  const std::string junk = "\x16\x03\x01 not http at all\r\n\r\n";
  send(garbage, junk.data(), junk.size(), 0);
  read_some(garbage);
  close(garbage);

  // A body that stops half-way.
  const int truncated = connect_to(app.port());
  const std::string partial = "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nContent-Length: 1000\r\n\r\n{\"a\"";
  send(truncated, partial.data(), partial.size(), 0);
  close(truncated);

  // A body over the limit is refused without reading it all.
  const int huge = connect_to(app.port());
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 200000000\r\n\r\n";
  send(huge, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_NE(read_some(huge).find("413"), std::string::npos);
  close(huge);

  // Many idle connections hold nobody else up.
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = connect_to(app.port());
    if (fd < 0) break;
    idle.push_back(fd);
  }
  EXPECT_GT(idle.size(), 1000u);
  const auto answer = app.invoke("plugin:app%7Cversion");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "\"0.4.8\"");
  for (int fd : idle) close(fd);
}

TEST_F(Bridge, EventStreamStaysOpenForAListener) {
  const int fd = connect_to(app.port());
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n" +
                              bearer() + "\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  const std::string head = read_some(fd);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Type: application/x-ndjson"), std::string::npos);
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos);
  close(fd);
  // Commands still answer while (and after) a listener comes and goes.
  EXPECT_EQ(app.invoke("cancel_test_run").status, 200);
}

TEST(BridgeLifecycle, SignalsEndWithZeroAndNoDataIsWritten) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    TempHome home;
    AppProcess app({{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}});
    EXPECT_EQ(app.invoke("cancel_test_run").status, 200);
    EXPECT_EQ(app.terminate(signal_number), 0);
    EXPECT_TRUE(std::filesystem::is_empty(home.home()));
    EXPECT_TRUE(std::filesystem::is_empty(home.config()));
  }
}

TEST(BridgeLifecycle, WithoutAPortTheFixedOneOrElseAFreeOneIsUsed) {
  // Hold the fixed port so the program must fall back (if another program
  // already holds it, the fallback is tested all the same).
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(47480);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(holder, 1);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(holder);
  EXPECT_EQ(line.rfind("Tarvo Dev listening on http://127.0.0.1:", 0), 0u) << line;
  EXPECT_EQ(line.find(":47480/"), std::string::npos) << line;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(BridgeLifecycle, APortThatCannotBeHadStopsWith101) {
  TempHome home;
  AppProcess first({{"HOME", home.home().string()}});
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDERR_FILENO);
    const std::string port = std::to_string(first.port());
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", "--port", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string error;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(error.find("error while running tarvo-dev application: cannot listen on 127.0.0.1:"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace tarvo::testing
