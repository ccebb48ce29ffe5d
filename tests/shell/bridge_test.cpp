// The bridge contract, through the real binary in serve mode.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "assistants/stand_in_claude.h"
#include "shell/bridge_server.h"
#include "read_answer.h"
#include "support/app_process.h"
#include "support/loopback.h"
#include "support/temp_home.h"

namespace tarvo::testing {
namespace {

// Takes what a single recv gives, at most 4096 bytes. An empty result may mean the end of the
// stream, an error or five seconds of silence; callers cannot tell which. The time limit stays set
// on the socket afterwards.
std::string read_some(int fd) {
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Sends all of `data`; false when the peer stopped taking it.
bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would end the whole test program. A send may take only part of the data, hence the loop.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// True when the peer ends the connection (end of stream or reset) within the time.
bool peer_closes(int fd, int timeout_ms = 5000) {
  // The deadline is fixed once, so a peer that goes on sending cannot stretch the wait. Whatever
  // it sends before closing is read and dropped, because the end of the stream shows only after
  // the pending bytes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

// The headers of an answer, lower-cased, one per line.
std::string lowered_head(const std::string& answer) {
  // When there is no blank line, find gives npos and substr keeps the whole text, so a broken
  // answer is still searched. The blank line is cut off, so the last header has no line end after
  // it.
  std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

// Starts the program anew for each test, with a home and configuration directory of its own.
// `home` is declared before `app` because the program's environment is built from its paths. The
// helpers below spell out the headers a request from the program's own page would carry, so that a
// test can leave out or change one at a time.
class Bridge : public ::testing::Test {
 protected:
  TempHome home;
  AppProcess app{{{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}}};

  std::string url(const std::string& path) const { return app.base_url() + path; }
  std::string bearer() const { return "Authorization: Bearer " + app.key(); }
  std::string own_host() const { return "Host: 127.0.0.1:" + std::to_string(app.port()); }
  std::string own_origin() const { return "Origin: http://127.0.0.1:" + std::to_string(app.port()); }

  // One request on a connection of its own, "Connection: close"; the raw answer.
  std::string exchange(const std::string& request_line, const std::vector<std::string>& headers,
                       const std::string& body = {}) {
    const int fd = connect_loopback(app.port());
    std::string request = request_line + "\r\n";
    for (const auto& header : headers) request += header + "\r\n";
    // The length is sent even for an empty body, after the caller's headers. A case that passes
    // "Transfer-Encoding: gzip" therefore carries both framing headers.
    request += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send_all(fd, request);
    std::string answer = read_answer(fd);
    close(fd);
    return answer;
  }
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
  // Each case changes one thing in a call that would otherwise succeed. A wrong or absent key
  // gives 401; a foreign Origin or Host gives 403 even beside the right key. The key without
  // "Bearer " before it, or with one character after it, counts as wrong.
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.push_back("Content-Type: application/json");
    const auto result = http_request("POST", ipc, headers, "{}");
    EXPECT_EQ(result.status, c.status) << (c.headers.empty() ? "no headers" : c.headers.back());
    if (c.status == 200) {
      EXPECT_EQ(result.body, "null");
    }
  }
  EXPECT_EQ(http_request("GET", url("/events"), {"Authorization: Bearer nope"}).status, 401);
  // Pages are served without a key, yet the Host is checked for them as well.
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
  // The name is decoded from the path before it is looked up: "%7C" becomes "|", and "%20" a space
  // that shows in the error as two spaces before "not found". Upper case makes it another name. An
  // error text is itself sent as a JSON string, hence the inner quotes.
  for (const auto& c : cases) {
    const auto result = app.invoke(c.name, c.body);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.body, c.answer) << c.name;
    EXPECT_EQ(result.content_type, "application/json") << c.name;
  }
  const auto listen = app.invoke("plugin:event%7Clisten", R"({"event": "assistant-output"})");
  EXPECT_EQ(listen.status, 200);
  // The answer to a listen call is a bare positive number; stoll would throw on a quoted one or on
  // null.
  EXPECT_GT(std::stoll(listen.body), 0);
}

TEST_F(Bridge, BodiesThatAreNotJsonArguments) {
  // A body of raw bytes holds no named arguments, so a command that needs `event` reports that it
  // got bytes, which differs from the text for an argument of the wrong type.
  const auto bytes = http_request("POST", url("/ipc/plugin:event%7Clisten"),
                                  {bearer(), "Content-Type: application/octet-stream"}, "raw");
  EXPECT_EQ(bytes.status, 400);
  EXPECT_EQ(bytes.body,
            "\"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen expected a value "
            "for key event but the IPC call used a bytes payload\"");

  // The charset after the media type must not stop the body from being taken as JSON. Only the
  // start of the error is compared, as the parser's own words follow it.
  const auto broken = http_request("POST", url("/ipc/cancel_test_run"),
                                   {bearer(), "Content-Type: application/json; charset=utf-8"}, "{\"a\":");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind("\"invalid JSON arguments: ", 0), 0u) << broken.body;

  EXPECT_EQ(http_request("GET", url("/ipc/cancel_test_run"), {bearer()}).status, 405);
}

TEST_F(Bridge, NoAnswerCarriesACorsHeader) {
  const std::string evil = "Origin: http://evil.example";
  const struct {
    std::string request_line;
    std::vector<std::string> headers;
    std::string body;
    std::string status;
  } cases[] = {
      {"GET / HTTP/1.1", {own_host()}, "", "200"},
      {"GET /main.js HTTP/1.1", {own_host(), evil}, "", "200"},
      {"HEAD / HTTP/1.1", {own_host()}, "", "200"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), bearer(), own_origin(), "Content-Type: application/json"},
       "{}", "200"},
      {"POST /ipc/no_such_command HTTP/1.1", {own_host(), bearer(), "Content-Type: application/json"}, "{}", "400"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), own_origin()}, "{}", "401"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), bearer(), evil}, "{}", "403"},
      {"GET /ipc/cancel_test_run HTTP/1.1", {own_host(), bearer()}, "", "405"},
      {"POST / HTTP/1.1", {own_host(), evil}, "x", "405"},
      {"OPTIONS /ipc/cancel_test_run HTTP/1.1",
       {own_host(), evil, "Access-Control-Request-Method: POST", "Access-Control-Request-Headers: authorization"},
       "", "403"},
      {"OPTIONS /ipc/cancel_test_run HTTP/1.1",
       {own_host(), own_origin(), "Access-Control-Request-Method: POST"}, "", "401"},
      {"OPTIONS / HTTP/1.1", {own_host(), evil, "Access-Control-Request-Method: GET"}, "", "405"},
      {"GET / HTTP/1.1", {"Host: evil.example"}, "", "403"},
      {"GET / HTTP/1.1", {own_host(), "Transfer-Encoding: gzip"}, "", "400"},
  };
  // The cases cover served pages, command answers and refusals, including the OPTIONS requests a
  // browser sends ahead of a cross-origin call. One header that starts with "access-control-" in
  // any of them could open the answer to another origin.
  for (const auto& c : cases) {
    const std::string answer = exchange(c.request_line, c.headers, c.body);
    const std::string label = c.request_line + " " + (c.headers.size() > 1 ? c.headers[1] : "");
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both and leave out the
    // reason phrase.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << label << "\n" << answer;
    EXPECT_EQ(lowered_head(answer).find("access-control-"), std::string::npos) << label << "\n" << answer;
  }

  // The event stream stays open after its head, so it is read once by hand and then closed here,
  // instead of going through exchange(), which waits for an answer with an end.
  const int fd = connect_loopback(app.port());
  const std::string request = "GET /events HTTP/1.1\r\n" + own_host() + "\r\n" + own_origin() + "\r\n" + bearer() +
                              "\r\n\r\n";
  send_all(fd, request);
  const std::string head = read_some(fd);
  close(fd);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_EQ(lowered_head(head).find("access-control-"), std::string::npos) << head;
}

// A page of another origin learns nothing: requests its browser marks as
// coming from another site (or another port of this host) are refused, and
// every answer forbids other origins to use it.
TEST_F(Bridge, OnlyTheProgramsOwnOriginIsAnswered) {
  const struct {
    std::string request_line;
    std::vector<std::string> headers;
    std::string status;
  } cases[] = {
      {"GET / HTTP/1.1", {own_host()}, "200"},
      {"GET / HTTP/1.1", {own_host(), "Sec-Fetch-Site: none"}, "200"},
      {"GET /index.html HTTP/1.1", {own_host(), "Sec-Fetch-Site: same-origin"}, "200"},
      {"GET / HTTP/1.1", {own_host(), "Sec-Fetch-Site: cross-site"}, "403"},
      {"GET /index.html HTTP/1.1", {own_host(), "Sec-Fetch-Site: same-site"}, "403"},
      {"HEAD / HTTP/1.1", {own_host(), "sec-fetch-site: cross-site"}, "403"},
      {"GET /no-such-file.css HTTP/1.1", {own_host(), "Sec-Fetch-Site: cross-site"}, "403"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), bearer(), "Sec-Fetch-Site: cross-site"}, "403"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), bearer(), "Sec-Fetch-Site: same-origin"}, "200"},
      {"POST /ipc/cancel_test_run HTTP/1.1", {own_host(), "Sec-Fetch-Site: same-origin"}, "401"},
      {"GET /events HTTP/1.1", {own_host(), bearer(), "Sec-Fetch-Site: cross-site"}, "403"},
      {"GET / HTTP/1.1", {"Host: evil.example"}, "403"},
  };
  // Without a Sec-Fetch-Site header, or with "none" or "same-origin", a page request goes through;
  // "same-site" is refused too, since another port of this host counts as the same site. The mark
  // does not replace the key: a same-origin call without one is still a 401.
  for (const auto& c : cases) {
    const std::string answer = exchange(c.request_line, c.headers, "");
    const std::string label = c.request_line + " " + c.headers.back();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << label << "\n" << answer;
    // Looked for on refusals as well as on served pages. The line break in front ties the match to
    // the start of a header line; the name is in lower case because the head was lowered.
    EXPECT_NE(lowered_head(answer).find("\r\ncross-origin-resource-policy: same-origin"), std::string::npos)
        << label << "\n" << answer;
  }
  const int fd = connect_loopback(app.port());
  send_all(fd, "GET /events HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() + "\r\nSec-Fetch-Site: same-origin\r\n\r\n");
  const std::string head = read_some(fd);
  close(fd);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(lowered_head(head).find("\r\ncross-origin-resource-policy: same-origin"), std::string::npos) << head;
}

// A refused request announcing a large body: the answer comes before any of
// the body is sent, and the server ends the connection rather than read it.
TEST_F(Bridge, RefusalsAreAnsweredBeforeTheBodyAndEndTheConnection) {
  // 63 MiB is a size that the server accepts from a caller with the key, as the tests of large
  // bodies below show, so the refusals here come from the headers and not from the size.
  const std::string body_size = std::to_string(63 * 1024 * 1024);
  const std::string port = std::to_string(app.port());
  const struct {
    std::string method_and_path;
    std::vector<std::string> headers;
    std::string status;
  } cases[] = {
      {"POST /ipc/cancel_test_run", {"Host: evil.example", bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), "Origin: http://evil.example", bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), "Origin: null"}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), "Origin: ", bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), own_origin(), own_origin(), bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), own_origin(), "Origin: http://evil.example", bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), "Host: evil.example", bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host(), own_host(), bearer()}, "403"},
      {"POST /ipc/cancel_test_run", {own_host()}, "401"},
      {"POST /ipc/cancel_test_run", {own_host(), own_origin(), "Authorization: Bearer wrong"}, "401"},
      {"POST /", {own_host(), "Origin: http://evil.example"}, "405"},
      {"GET /", {own_host()}, "200"},
  };
  // Repeated Host or Origin headers are refused even when both copies are right, and an empty
  // Origin is refused like a foreign one. The last case is no refusal: a page request that
  // announces a body is served, but its connection ends all the same.
  for (const auto& c : cases) {
    const int fd = connect_loopback(app.port());
    std::string head = c.method_and_path + " HTTP/1.1\r\n";
    for (const auto& header : c.headers) head += header + "\r\n";
    head += "Content-Type: text/plain\r\nContent-Length: " + body_size + "\r\n\r\n";
    ASSERT_TRUE(send_all(fd, head));
    // Not one byte of the body has been sent at this point, so a server that waited for it would
    // have nothing to say here.
    const std::string answer = read_answer(fd, 3000);
    const std::string label = c.method_and_path + " " + c.headers.back();
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << label << "\n" << answer;
    // The connection cannot be kept: the announced body was left unread, and bytes arriving later
    // would be taken for the next request.
    EXPECT_NE(lowered_head(answer).find("connection: close"), std::string::npos) << label << "\n" << answer;
    EXPECT_TRUE(peer_closes(fd)) << label;
    close(fd);
  }

  // An authorised call over the size limit, by its announced length alone.
  const int fd = connect_loopback(app.port());
  // One byte over the limit, by announcement only; a server that counted bytes as they arrived
  // would still be waiting.
  ASSERT_TRUE(send_all(fd, "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                               "\r\nContent-Length: " + std::to_string(BridgeServer::kBodyLimit + 1) + "\r\n\r\n"));
  EXPECT_EQ(read_answer(fd, 3000).substr(0, 12), "HTTP/1.1 413");
  EXPECT_TRUE(peer_closes(fd));
  close(fd);

  // The refusals above must leave the program able to answer an ordinary call.
  EXPECT_EQ(app.invoke("plugin:app%7Cversion").body, "\"0.4.8\"");
}

// Bodies of the key's holder share a bounded budget: while as many large bodies
// as it holds are in progress, one more is not read until one of them ends.
TEST_F(Bridge, LargeBodiesBeingReadAtOnceAreBounded) {
  const size_t body_size = 63 * 1024 * 1024;
  // Rounded down, so what is left of the budget after this many bodies is smaller than one more
  // body.
  const size_t fitting = BridgeServer::kBodyBudget / body_size;
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body_size) + "\r\n\r\n";
  std::vector<int> stalled;
  for (size_t i = 0; i < fitting; ++i) {
    stalled.push_back(connect_loopback(app.port()));
    // The single byte starts the body without finishing it. The share it holds must follow the
    // announced 63 MiB and not the one byte that came, or the extra body below would fit.
    ASSERT_TRUE(send_all(stalled.back(), head + "x"));
  }
  // Gives the server time to read these heads and set their shares aside before the extra request
  // competes for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const int extra = connect_loopback(app.port());
  // The kernel accepts bytes into its buffers even when the server reads none. A size set by hand
  // keeps the send buffer from growing by itself, so that `sent` stays a usable sign of how much
  // was read.
  int buffer_size = 4 * 1024 * 1024;
  setsockopt(extra, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
  const std::string request = head + std::string(body_size, 'y');
  size_t sent = 0;
  // Sends until all is sent or nothing more is taken for `idle`.
  auto push = [&](std::chrono::milliseconds idle) {
    // Two limits end the loop: `idle` counts from the last byte taken and is renewed with each
    // success, while `cap` bounds one whole call. `sent` lives outside the lambda, so the second
    // call goes on where the first one stopped.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto progress = std::chrono::steady_clock::now();
    while (sent < request.size() && std::chrono::steady_clock::now() - progress < idle &&
           std::chrono::steady_clock::now() < cap) {
      pollfd p{extra, POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      // MSG_DONTWAIT is needed although poll said the socket is ready: a blocking send of the
      // whole rest would sit there until the server read it, and the idle time would not be
      // checked.
      const ssize_t n = send(extra, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        progress = std::chrono::steady_clock::now();
      }
    }
  };
  push(std::chrono::seconds(1));
  // Not compared with zero, since the socket buffers on both sides take some bytes; half the
  // request is about 31.5 MiB.
  EXPECT_LT(sent, request.size() / 2) << "the extra body was read while the budget was taken";

  // Ending one unfinished body gives its share back, which is what the extra request has been
  // waiting for.
  close(stalled.back());
  stalled.pop_back();
  // A loaded machine may take a while to turn to the freed budget.
  push(std::chrono::seconds(10));
  EXPECT_EQ(sent, request.size());
  EXPECT_EQ(read_answer(extra).substr(0, 12), "HTTP/1.1 200");
  close(extra);
  for (int fd : stalled) close(fd);
}

// Calls with small bodies hold no part of the budget that two of the largest
// bodies need: after such calls on every I/O thread, a chunked body (counted
// at the limit, as its size shows only at its end) is read to its end while
// another is being read.
TEST_F(Bridge, TwoOfTheLargestBodiesAreReadAtOnceAfterSmallCalls) {
  const std::string call = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  std::vector<int> small;
  // The 128 connections are all opened and used before the first one is closed, so they are spread
  // over the I/O threads instead of one being served after another.
  for (int i = 0; i < 2 * 64; ++i) {
    small.push_back(connect_loopback(app.port()));
    ASSERT_TRUE(send_all(small.back(), call));
  }
  for (int fd : small) {
    EXPECT_EQ(read_answer(fd).substr(0, 12), "HTTP/1.1 200");
    close(fd);
  }

  const size_t piece = 1024 * 1024;
  char size_line[32];
  // The size line of a chunk is in hexadecimal: 1048576 bytes are written as "100000".
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
  const std::string chunk = std::string(size_line) + std::string(piece, 'a') + "\r\n";
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                           "\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  const int first = connect_loopback(app.port());
  // One chunk and no closing "0" chunk: this body stays in progress until its connection is
  // closed.
  ASSERT_TRUE(send_all(first, head + chunk));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const int second = connect_loopback(app.port());
  std::string request = head;
  // 62 pieces of 1 MiB, under the limit, followed by the empty chunk that ends the body.
  for (int i = 0; i < 62; ++i) request += chunk;
  request += "0\r\n\r\n";
  std::atomic<bool> sent{false};
  // Sent from a thread of its own because send_all blocks once the socket buffers are full, while
  // this thread must wait for the answer with a time limit. The lambda uses the locals by
  // reference, so it has to be joined before they go.
  std::thread sender([&] { sent = send_all(second, request); });
  EXPECT_EQ(read_answer(second, 20000).substr(0, 12), "HTTP/1.1 200") << "the second body waited for the first";
  // Closed before the join: had the second body been held back by the first, this would free its
  // share and let the sender finish, so the test fails instead of hanging.
  close(first);
  sender.join();
  EXPECT_TRUE(sent.load());
  close(second);
}

// Peak resident memory of a process, in bytes.
size_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives the high-water mark in kB, as in "VmHWM:    2048 kB". stoul skips the
    // spaces and stops before the unit, so this line would give 2048 * 1024 = 2097152. A process
    // that cannot be read gives 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A chunked body's size is not known before it ends; many at once still hold
// no more memory than the budget and a small margin, and one over the limit
// is refused when it passes it.
TEST_F(Bridge, ChunkedBodiesStayWithinTheBudget) {
  const size_t piece = 1024 * 1024;
  const size_t pieces = 62;
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
  std::string body;
  for (size_t i = 0; i < pieces; ++i) body.append(size_line).append(piece, 'a').append("\r\n");
  body += "0\r\n\r\n";
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                           "\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  // One call before the measurement, so that what the program sets up for its first call counts in
  // the baseline and not as growth.
  ASSERT_EQ(app.invoke("cancel_test_run").status, 200);
  // The peak does not go down again, so the later difference is only what the bodies added above
  // everything before them.
  const size_t before = peak_memory(app.pid());
  ASSERT_GT(before, 0u);

  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  // Six bodies of 62 MiB make 372 MiB if they were all held at once. All six must still be
  // answered in the end: those that do not fit wait, and are not refused.
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&] {
      const int fd = connect_loopback(app.port());
      if (send_all(fd, head + body) && read_answer(fd, 60000).substr(0, 12) == "HTTP/1.1 200") ++answered;
      close(fd);
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), 6);
  const size_t grown = peak_memory(app.pid()) - before;
  // The 24 MiB on top of the budget leave room for buffers, threads and the allocator.
  EXPECT_LT(grown, BridgeServer::kBodyBudget + 24 * 1024 * 1024) << grown / (1024 * 1024) << " MiB";

  // One piece past the limit: 413, and the connection ends.
  std::string over;
  // The "<=" adds the one piece too many: a limit of N whole pieces gives N + 1 chunks. No length
  // is announced, so the server can notice only while counting.
  for (size_t i = 0; i <= BridgeServer::kBodyLimit / piece; ++i) over.append(size_line).append(piece, 'a').append("\r\n");
  const int fd = connect_loopback(app.port());
  // The result of send_all is ignored here, because the server may end the connection while the
  // rest is still being sent. The thread keeps that from blocking the read of the answer.
  std::thread sender([&] { send_all(fd, head + over + "0\r\n\r\n"); });
  EXPECT_EQ(read_answer(fd, 60000).substr(0, 12), "HTTP/1.1 413");
  EXPECT_TRUE(peer_closes(fd));
  sender.join();
  close(fd);
}

// Only "chunked" alone frames a body; anything else, or two lengths, cannot be
// read safely and ends the connection with 400.
TEST_F(Bridge, AmbiguousFramingIsABadRequest) {
  const std::string start = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                            "\r\nContent-Type: application/json\r\n";
  const struct {
    std::string framing;
    std::string body;
  } cases[] = {
      {"Transfer-Encoding: gzip\r\n", "{}"},
      {"Transfer-Encoding: gzip, chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"},
      {"Transfer-Encoding: identity\r\nContent-Length: 2\r\n", "{}"},
      {"Content-Length: 2\r\nContent-Length: 3\r\n", "{} "},
      {"Content-Length: 2, 3\r\n", "{} "},
      {"Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 2\r\n", "2\r\n{}\r\n0\r\n\r\n"},
  };
  // Each body is complete under at least one reading of its headers, so the 400 comes from the
  // framing and not from missing bytes. The key is right as well, which rules out a 401.
  for (const auto& c : cases) {
    const int fd = connect_loopback(app.port());
    send_all(fd, start + c.framing + "\r\n" + c.body);
    const std::string answer = read_answer(fd, 3000);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << c.framing << "\n" << answer;
    // Where such a body ends is a matter of opinion, and so is where the next request would begin;
    // nothing more may be read from the connection.
    EXPECT_TRUE(peer_closes(fd)) << c.framing;
    close(fd);
  }
  // The sound forms still run the call.
  for (const std::string framing : {"Transfer-Encoding: chunked\r\n", "Transfer-Encoding: CHUNKED\r\n"}) {
    const int fd = connect_loopback(app.port());
    // A body of one chunk: "2" is its size, "{}" its content, and "0" ends it. The name of the
    // coding is compared without regard to case.
    send_all(fd, start + framing + "\r\n2\r\n{}\r\n0\r\n\r\n");
    const std::string answer = read_answer(fd, 3000);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << framing << "\n" << answer;
    close(fd);
  }
  const int fd = connect_loopback(app.port());
  // Two lengths that agree leave no doubt about the end of the body, so they are accepted, unlike
  // the 2 and 3 above.
  send_all(fd, start + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(read_answer(fd, 3000).substr(0, 12), "HTTP/1.1 200");
  close(fd);
}

// Processes the program starts (the window's helpers, tools) must not inherit
// the listening socket, a client's connection or the server's event handles.
TEST_F(Bridge, EveryDescriptorOfTheServerIsCloseOnExec) {
  const int client = connect_loopback(app.port());
  // The open event stream makes sure that a client's connection is among the descriptors when they
  // are listed.
  send_all(client, "GET /events HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() + "\r\n\r\n");
  EXPECT_EQ(read_some(client).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(app.invoke("cancel_test_run").status, 200);

  const std::filesystem::path fds = "/proc/" + std::to_string(app.pid()) + "/fd";
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    // The program goes on running while its descriptors are listed, so one may close between the
    // listing and this read; it is then skipped and not counted as a failure.
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec) continue;
    // Others (pipes, files) may come from whoever started the program.
    const bool own = target.rfind("socket:", 0) == 0 || target.rfind("anon_inode:", 0) == 0;
    if (!own) continue;
    if (target.rfind("socket:", 0) == 0) ++sockets;
    std::ifstream info("/proc/" + std::to_string(app.pid()) + "/fdinfo/" + std::to_string(fd));
    std::string line;
    long flags = -1;
    while (std::getline(info, line)) {
      // The kernel prints these flags in octal, hence base 8: "02000002" read as decimal would
      // test the wrong bits.
      if (line.rfind("flags:", 0) == 0) flags = std::stol(line.substr(6), nullptr, 8);
    }
    if (flags < 0) continue;  // closed meanwhile
    EXPECT_NE(flags & O_CLOEXEC, 0) << "descriptor " << fd << " (" << target << ")";
  }
  // Guards against a loop that skipped everything and so passed without checking a thing.
  EXPECT_GE(sockets, 2) << "the listening socket and the event stream's connection";
  close(client);
}

TEST_F(Bridge, SurvivesMalformedHugeTruncatedAndIdleConnections) {
  // The 2000 connections below need as many descriptors in this process, more than a common soft
  // limit of 1024. The limit is raised as far as the hard one allows and stays so for the rest of
  // the process.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  // Garbage instead of a request line: a clean close.
  const int garbage = connect_loopback(app.port());
  ASSERT_GE(garbage, 0);
  const std::string junk = "\x16\x03\x01 not http at all\r\n\r\n";
  send(garbage, junk.data(), junk.size(), 0);
  // Waits until the server has answered or closed, so the junk has been dealt with before this
  // side goes away. What comes back is not checked.
  read_some(garbage);
  close(garbage);

  // A body that stops half-way.
  const int truncated = connect_loopback(app.port());
  const std::string partial = "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nContent-Length: 1000\r\n\r\n{\"a\"";
  send(truncated, partial.data(), partial.size(), 0);
  close(truncated);

  // A body over the limit is refused without reading it all.
  const int huge = connect_loopback(app.port());
  const std::string head = "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                           "\r\n" + bearer() + "\r\nContent-Type: application/json\r\nContent-Length: 200000000\r\n\r\n";
  send(huge, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_NE(read_some(huge).find("413"), std::string::npos);
  close(huge);

  // Many idle connections hold nobody else up.
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = connect_loopback(app.port());
    // Stops quietly where descriptors run out; the check after the loop accepts any number above
    // 1000, so a lower hard limit need not fail the test.
    if (fd < 0) break;
    idle.push_back(fd);
  }
  EXPECT_GT(idle.size(), 1000u);
  // A call on a new connection, made while all the idle ones are still open.
  const auto answer = app.invoke("plugin:app%7Cversion");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "\"0.4.8\"");
  for (int fd : idle) close(fd);
}

// A request that arrives in pieces, requests sent back to back and a head
// larger than one read are each answered on the same connection: the server
// notices bytes that come after it found the socket empty, and reads on while
// a read fills its buffer.
TEST_F(Bridge, RequestsInPiecesBackToBackAndLongHeadsAreAnswered) {
  // This one connection serves the whole test, so a byte lost or left over in one step would upset
  // the next.
  const int fd = connect_loopback(app.port());
  ASSERT_GE(fd, 0);
  const std::string request = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\n" + bearer() +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  const std::string answered = "HTTP/1.1 200 OK";
  // Collects answers until `count` have come whole (each ends with "null").
  const auto answers = [fd](size_t count) {
    std::string data;
    while (true) {
      size_t whole = 0;
      // An answer counts as whole once its body has come, so the blank line and "null" are
      // searched for together. The search starts over on all the data each time, because a match
      // may be split between two reads.
      for (size_t at = data.find("\r\n\r\nnull"); at != std::string::npos; at = data.find("\r\n\r\nnull", at + 1)) ++whole;
      if (whole >= count) return data;
      const std::string more = read_some(fd);
      // An empty read ends the wait, so a missing answer shows up as a failed count after at most
      // about five seconds of silence.
      if (more.empty()) return data;
      data += more;
    }
  };
  const auto count = [](const std::string& data, const std::string& what) {
    size_t n = 0;
    for (size_t at = data.find(what); at != std::string::npos; at = data.find(what, at + 1)) ++n;
    return n;
  };

  // The three cuts fall right after "POST ", inside the name of the Authorization header (after
  // "Aut"), and before the last byte of the body, so the pause comes in the request line, in the
  // headers and in the body.
  for (const size_t cut : {size_t{5}, request.find("Authorization") + 3, request.size() - 1}) {
    ASSERT_TRUE(send_all(fd, request.substr(0, cut)));
    // Lets the first part reach the server and be read by itself; without the pause both parts
    // could arrive together and nothing would have been cut.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(send_all(fd, request.substr(cut)));
    const std::string answer = answers(1);
    EXPECT_EQ(answer.substr(0, answered.size()), answered) << "cut at " << cut << "\n" << answer;
  }

  // Three requests in one piece: the second and third may already be in the server's buffer when
  // it answers the first, and no further bytes will come to wake it.
  ASSERT_TRUE(send_all(fd, request + request + request));
  EXPECT_EQ(count(answers(3), answered), 3u);

  const std::string padded = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + own_host() + "\r\nX-Padding: " +
                             std::string(3000, 'p') + "\r\n" + bearer() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  // The ordinary request right behind the padded one checks that the bytes read past the end of a
  // long head are kept for the next request.
  ASSERT_TRUE(send_all(fd, padded + request));
  EXPECT_EQ(count(answers(2), answered), 2u);
  close(fd);
}

TEST(BridgeEvents, AListenerReadsTheEventsThatFollow) {
  TempHome home;
  StandInClaude claude;
  TempDir project;
  AppProcess app({{"HOME", home.home().string()}, {"PATH", claude.path_variable()}});
  const int fd = connect_loopback(app.port());
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                              "\r\nAuthorization: Bearer " + app.key() + "\r\n\r\n";
  send_all(fd, request);
  // The head is read before the session is started, so that the stream is open by the time there
  // is an event to send.
  std::string stream = read_some(fd);
  EXPECT_EQ(stream.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << stream;
  EXPECT_NE(stream.find("Content-Type: application/x-ndjson"), std::string::npos);
  EXPECT_NE(stream.find("Transfer-Encoding: chunked"), std::string::npos);

  const auto started = app.invoke("start_assistant_session",
                                  R"({"plan": "echo hola", "projectPath": ")" + project.path().string() + "\"}");
  EXPECT_EQ(started.status, 200) << started.body;
  const std::string event = R"({"event":"assistant-output","payload":{"line":"hola","stream":"stdout"}})";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The event may come in pieces or behind others, so the text is gathered until it holds the
  // whole of it. An empty read, meaning five quiet seconds or a closed stream, ends the loop
  // before the deadline.
  while (stream.find(event) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const std::string more = read_some(fd);
    if (more.empty()) break;
    stream += more;
  }
  const auto at = stream.find(event);
  ASSERT_NE(at, std::string::npos) << stream;
  // One chunk per batch of lines: its size line precedes the event.
  EXPECT_EQ(stream.substr(at + event.size(), 3), "\n\r\n") << stream;
  close(fd);
  // Commands still answer after a listener leaves.
  EXPECT_EQ(app.invoke("cancel_test_run").status, 200);
}

// Threads of processes of the real user `uid`, all of which count against its
// process limit.
long threads_of_user(uid_t uid) {
  long count = 0;
  std::error_code ec;
  // Processes come and go during the walk. One that has gone, or an entry that has no status file,
  // gives no lines and adds nothing.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream status(it->path() / "status");
    std::string line;
    long threads = 0;
    bool mine = false;
    while (std::getline(status, line)) {
      // The line holds several ids and the real one comes first; stol stops after it. That is the
      // id the process limit is counted by.
      if (line.rfind("Uid:", 0) == 0) mine = std::stol(line.substr(4)) == static_cast<long>(uid);
      if (line.rfind("Threads:", 0) == 0) threads = std::stol(line.substr(8));
    }
    if (mine) count += threads;
  }
  return count;
}

// Whole answers gathered from many connections at once.
class Answers {
 public:
  // Takes over the descriptors and closes them in the destructor. The other two vectors are sized
  // from fds_, not from the parameter it was moved out of, which works because fds_ is declared
  // first.
  explicit Answers(std::vector<int> fds) : fds_(std::move(fds)), data_(fds_.size()), done_(fds_.size()) {}
  ~Answers() {
    for (int fd : fds_) close(fd);
  }

  // Reads until `enough` holds or `timeout_ms` passes.
  template <class Enough>
  void gather(Enough enough, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!enough(*this) && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> polls;
      // Finished connections are left out of the poll, so position k in `polls` is not connection
      // k; this maps it back.
      std::vector<size_t> which;
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (done_[i]) continue;
        polls.push_back({fds_[i], POLLIN, 0});
        which.push_back(i);
      }
      // A wait of at most 50 ms, so that `enough` and the deadline are looked at again even when
      // nothing arrives.
      if (polls.empty() || poll(polls.data(), polls.size(), 50) <= 0) continue;
      for (size_t k = 0; k < polls.size(); ++k) {
        if (!polls[k].revents) continue;
        const size_t i = which[k];
        char buffer[4096];
        const ssize_t n = recv(fds_[i], buffer, sizeof buffer, 0);
        if (n <= 0) {
          // A connection that ended counts as done so that it is not polled again, but without a
          // status line it does not count as answered.
          done_[i] = true;
          continue;
        }
        data_[i].append(buffer, static_cast<size_t>(n));
        const auto end = data_[i].find("\r\n\r\n");
        const auto at = data_[i].find("Content-Length: ");
        // Whole means the head, its four bytes of blank line and the announced body. With the
        // blank line at 96 and a length of 7, that takes 107 bytes. The 16 is the length of
        // "Content-Length: ".
        if (end != std::string::npos && at != std::string::npos &&
            data_[i].size() >= end + 4 + std::stoul(data_[i].substr(at + 16))) {
          done_[i] = true;
        }
      }
    }
  }

  size_t count(const std::string& text) const {
    return static_cast<size_t>(std::count_if(data_.begin(), data_.end(), [&](const std::string& answer) {
      return answer.find(text) != std::string::npos;
    }));
  }
  size_t answered() const { return count("HTTP/1.1 200") + count("HTTP/1.1 400"); }

 private:
  std::vector<int> fds_;
  std::vector<std::string> data_;
  std::vector<bool> done_;
};

// Under a process limit, calls that cannot get a thread are answered with an
// error text and the server goes on serving. The limit does not hold root, so
// the program then runs as the unprivileged user "nobody".
TEST(BridgeLimits, RunningOutOfThreadsIsAnAnswerAndTheServerKeepsServing) {
  // A peer that takes connections and never answers: each call holds its worker.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback_address(0);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nobody calls accept on this socket. The kernel still completes connections up to the backlog,
  // and 1024 is well above the 300 calls, so each caller connects and then waits for an answer.
  ASSERT_EQ(listen(silent, 1024), 0);
  socklen_t length = sizeof address;
  // The socket was bound to port 0, so only now can the port chosen by the kernel be read.
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string peer = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const uid_t user = geteuid() == 0 ? 65534 : getuid();
  // The limit counts all threads of the user, so it starts from those already running. With 10 of
  // them and 8 processors it is 10 + 8 + 24 = 42: room for 32 new threads, enough to start the
  // server and far too few for 300 calls that each hold one.
  const rlim_t limit = static_cast<rlim_t>(threads_of_user(user)) + std::thread::hardware_concurrency() + 24;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // The child's copy must go: while any process held the listening socket open, closing it in
    // the test would not end the waiting calls.
    close(silent);
    // The groups go first, since a process that has given up root may no longer change them. If
    // any step fails the child ends here, and the test stops on the missing start line instead of
    // running without a limit.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    const rlimit nproc{limit, limit};
    if (setrlimit(RLIMIT_NPROC, &nproc) != 0) _exit(126);
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the write end left open here, the read below would not see the end of the stream if the
  // child died before printing its line.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const auto at = line.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  const int port = std::stoi(line.substr(at + 10));
  const std::string key = line.substr(line.find("#key=") + 5);
  const auto request = [&](const std::string& name, const std::string& body) {
    return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + key + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };

  std::vector<int> fds;
  const std::string call =
      request("pre_sync_analysis", R"({"serverUrl": ")" + peer + R"(", "orgSlug": "o", "token": "t"})");
  for (int i = 0; i < 300; ++i) {
    // The connections stay open and unread for now, so the calls pile up until no thread is left
    // for the next one.
    fds.push_back(connect_loopback(port));
    send_all(fds.back(), call);
  }
  Answers calls(fds);
  const std::string refusal = "\"Command pre_sync_analysis not run: cannot start a thread: ";
  // A single refusal is enough; how many there are depends on the threads the machine allows.
  calls.gather([&](const Answers& a) { return a.count(refusal) > 0; }, 20000);
  EXPECT_GT(calls.count(refusal), 0u) << "no call was refused for want of a thread";

  // While the workers it has are stuck, the server still answers.
  const int other = connect_loopback(port);
  // This command needs no answer from the silent peer, so it can only fail if the stuck calls hold
  // up the server itself.
  send_all(other, request("plugin:app%7Cversion", "{}"));
  const std::string version = read_answer(other, 10000);
  close(other);
  EXPECT_NE(version.find("\"0.4.8\""), std::string::npos) << version;

  // The peer goes away: the waiting calls end, and every call has its answer.
  close(silent);
  // Closing the listening socket resets the connections waiting in its backlog, so the calls stuck
  // on them fail and are answered. Refused and failed calls both count here: none of the 300 may
  // be left without an answer.
  calls.gather([](const Answers& a) { return a.answered() == 300; }, 30000);
  EXPECT_EQ(calls.answered(), 300u);

  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child is still running, which is the wanted result;
  // its process id here would mean that it had ended.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended with status " << status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

TEST(BridgeLifecycle, SignalsEndWithZeroAndNoDataIsWritten) {
  // Each signal gets a fresh program and fresh directories, so what one run left behind cannot
  // hide in the other. The call before the signal makes sure the program has really served
  // something.
  for (int signal_number : {SIGTERM, SIGINT}) {
    TempHome home;
    AppProcess app({{"HOME", home.home().string()}, {"XDG_CONFIG_HOME", home.config().string()}});
    EXPECT_EQ(app.invoke("cancel_test_run").status, 200);
    EXPECT_EQ(app.terminate(signal_number), 0);
    EXPECT_TRUE(std::filesystem::is_empty(home.home()));
    EXPECT_TRUE(std::filesystem::is_empty(home.config()));
  }
}

// The first line of the program started without --port, ended at once.
std::string first_line_without_a_port() {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(TARVO_DEV_BINARY, TARVO_DEV_BINARY, "--serve", static_cast<char*>(nullptr));
    // Reached only when execl failed. _exit leaves without running the exit handlers and buffers
    // copied from the test program.
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // The line has been read, or the stream has ended, before the signal is sent, so a program that
  // started well is stopped while serving and has to exit with 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return line;
}

TEST(BridgeLifecycle, WithoutAPortTheFixedOneOrElseAFreeOneIsUsed) {
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback_address(47480);
  int one = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Finds out whether the fixed port can be had on this machine. SO_REUSEADDR keeps remains of
  // earlier connections from making it look taken, and the socket is closed at once so that the
  // program can have the port.
  const bool free_port = bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(holder);
  if (free_port) {
    const std::string line = first_line_without_a_port();
    EXPECT_EQ(line.rfind("Tarvo Dev listening on http://127.0.0.1:47480/#key=", 0), 0u) << line;
  }

  // Held by another program: the fallback.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The result is not checked: if this fails, some other program has the port, which serves the
  // purpose just as well.
  bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Being bound is not enough: on Linux two sockets that both set SO_REUSEADDR may share a port as
  // long as neither listens.
  listen(taken, 1);
  const std::string line = first_line_without_a_port();
  close(taken);
  EXPECT_EQ(line.rfind("Tarvo Dev listening on http://127.0.0.1:", 0), 0u) << line;
  EXPECT_EQ(line.find(":47480/"), std::string::npos) << line;
  // Comes after the checks, so the fallback has been tested even when the test is reported as
  // skipped.
  if (!free_port) GTEST_SKIP() << "port 47480 was held by another program; only the fallback was tested";
}

TEST(BridgeLifecycle, APortThatCannotBeHadStopsWith101) {
  TempHome home;
  // Runs for the whole test to keep its port in use. The second program asks for that very port,
  // so it must stop with an error and not move to a free one, as it does when no port is given.
  AppProcess first({{"HOME", home.home().string()}});
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The error text goes to standard error, so that is the stream to catch here, unlike in the
    // tests that read the start line.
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
  // Called after the pipe has been read to its end, so a long error text cannot fill the pipe and
  // leave both sides waiting.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  // The text is searched for and not compared whole, since the port and the system's reason come
  // after it.
  EXPECT_NE(error.find("error while running tarvo-dev application: cannot listen on 127.0.0.1:"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace tarvo::testing
