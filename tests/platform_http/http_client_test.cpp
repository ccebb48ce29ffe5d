/*
 * Checks the HTTP client against local servers, looking both at what goes over the wire and at how
 * failures are told apart. FakeHttpServer answers by route and records parsed requests, while
 * ScriptedSocketServer sends prepared raw bytes and keeps the raw request text, for answers that
 * are cut short or malformed on purpose. Errors are recognised by kind and by a prefix naming the
 * stage and the address: building the request, sending it, or reading the body. The fixture clears
 * the proxy variables first, so requests go directly to the local servers unless a test sets a
 * proxy itself.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "fakes/fake_http_server.h"
#include "scripted_socket_server.h"
#include "support/temp_home.h"

namespace tarvo {
namespace {

using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::ScriptedSocketServer;

// Both spellings are listed because environment names are case-sensitive: clearing only HTTP_PROXY
// would leave http_proxy in force.
const char* const kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                       "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

// Every test starts without proxy variables, whatever the machine has set.
class HttpClient : public ::testing::Test {
 protected:
  HttpClient() {
    for (const char* name : kProxyVariables) cleared_.emplace_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  // Holds the cleared variables for the length of the test. A ScopedEnv made inside a test body is
  // created after these and destroyed before them, so the changes nest properly.
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

// Content-Length is counted from the body, so "direct" announces 6. Anything passed as `extra` has
// to be whole header lines, each ending in \r\n, because it is placed straight before the
// Connection line.
std::string reply(const std::string& status_line, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

// The leading line break and trailing colon tie the match to a whole header name, so
// "x-authorization:" does not count as "authorization". `lower_name` has to be lower case already.
// The cast to unsigned char is needed because tolower is undefined for negative values.
bool has_header_line(const std::string& raw, const std::string& lower_name) {
  std::string lowered = raw;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find("\r\n" + lower_name + ":") != std::string::npos;
}

TEST_F(HttpClient, GetSendsOnlyTheCallersHeadersAndReadsTheWholeAnswer) {
  // The explicit length of 10 brings a NUL byte into the body along with bytes that are not text,
  // so a client that handled the body as a C string would fail the comparison.
  const std::string body("\x1f\x8b\x00binary\xff", 10);
  FakeHttpServer server;
  server.route("GET", "/api/v1/orgs/acme/archive", FakeResponse{200, body, {{"X-Thing", "a b"}}});
  HttpRequest request;
  request.url = server.base_url() + "/api/v1/orgs/acme/archive?ref=main";
  request.headers = {{"Authorization", "Bearer tok"}};

  auto response = http_send(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, body);
  bool found = false;
  for (const auto& [name, value] : response->headers) found = found || (name == "X-Thing" && value == "a b");
  EXPECT_TRUE(found);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "ref=main");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
  // HTTP libraries often add a User-Agent of their own; here only the caller's headers are wanted.
  EXPECT_EQ(seen[0].headers.count("user-agent"), 0u);
}

TEST_F(HttpClient, EmptyHeaderValueIsSentNotDropped) {
  // The scripted server is used because it keeps the raw request, where a header without a value
  // can still be seen.
  ScriptedSocketServer server({reply("200 OK", "")});
  HttpRequest request;
  request.url = server.base_url() + "/x";
  request.headers = {{"Authorization", "Bearer "}};
  ASSERT_TRUE(http_send(request).ok());
  // "Bearer " with its trailing blank may be trimmed on the wire; the header stays.
  EXPECT_TRUE(has_header_line(server.requests().at(0), "authorization")) << server.requests().at(0);
}

TEST_F(HttpClient, PostCarriesTheJsonBodyWithoutExpect) {
  FakeHttpServer server;
  server.route("POST", "/rest/api/2/issue/K-1/comment", FakeResponse{204, "", {}});
  HttpRequest request;
  request.method = "POST";
  request.url = server.base_url() + "/rest/api/2/issue/K-1/comment";
  // Makes a body of just over 4000 bytes. Some HTTP libraries send "Expect: 100-continue" with
  // larger posts and wait for an interim answer, so a tiny body might not show the header.
  const Json body{{"body", std::string(4000, 'x')}};
  http_set_json_body(request, body);

  auto response = http_send(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 204);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.headers.count("expect"), 0u);
  EXPECT_EQ(seen.body, to_compact_json(body));
}

TEST_F(HttpClient, StatusTextComesFromTheTableNotTheServer) {
  // The server sends a reason phrase of its own, which must not turn up in the status text.
  ScriptedSocketServer server({reply("404 Nothing Here Pal", "gone")});
  HttpRequest request;
  request.url = server.base_url() + "/missing";
  auto response = http_send(request);
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(http_status_text(response->status), "404 Not Found");

  // 299 and 599 lie in valid ranges but have no assigned meaning, so they keep their number and
  // get the placeholder text.
  const struct {
    int status;
    const char* text;
  } rows[] = {{200, "200 OK"}, {401, "401 Unauthorized"}, {500, "500 Internal Server Error"},
              {599, "599 <unknown status code>"}, {299, "299 <unknown status code>"}};
  for (const auto& row : rows) EXPECT_EQ(http_status_text(row.status), row.text);
}

TEST_F(HttpClient, RefusesBadAddressesAndHeaderValuesBeforeSending) {
  ScriptedSocketServer server({reply("200 OK", "")});
  const std::string base = server.base_url();
  // Many rows point at the running server, so a request that slipped through would be recorded
  // there. Strings with a NUL carry an explicit length, such as 10 for "acme\0other"; otherwise
  // the literal would end at the NUL and the row would test a harmless address.
  const struct {
    std::string url;
    std::pair<std::string, std::string> header;
  } rows[] = {
      {"/api/v1/orgs/acme/archive?ref=main", {"A", "b"}},     // no scheme: what "///" leaves
      {"", {"A", "b"}},
      {"ftp://127.0.0.1/x", {"A", "b"}},
      {"file:///etc/passwd", {"A", "b"}},
      {"http://", {"A", "b"}},
      {"http://exa mple.com/", {"A", "b"}},
      // Read up to the NUL, these would reach the server's root.
      {base + std::string("\0/rest/api/2/issue/A-1/comment", 30), {"A", "b"}},
      {base + "/api/v1/orgs/" + std::string("acme\0other", 10) + "/archive?ref=main", {"A", "b"}},
      {base + "/x\r\nX-Injected: 1", {"A", "b"}},
      {base + "/x\ty", {"A", "b"}},
      {base + "/x\x7f", {"A", "b"}},
      {base + "/x", {"Authorization", "Bearer secret\r\nX-Injected: 1"}},
      {base + "/x", {"Authorization", "Bearer secret\n"}},
      {base + "/x", {"Authorization", std::string("Bearer s\0x", 10)}},
      {base + "/x", {"Bad Name", "v"}},
  };
  for (const auto& row : rows) {
    HttpRequest request;
    request.url = row.url;
    request.headers = {row.header};
    auto response = http_send(request);
    ASSERT_FALSE(response.ok()) << row.url;
    // rfind with position 0 can only match at the start, so this is a prefix test. The address is
    // repeated in full, even with control characters in it, while header values stay out of the
    // message.
    EXPECT_EQ(response.error().rfind("builder error for url (" + row.url + "): ", 0), 0u) << response.error();
    EXPECT_EQ(response.error().find("secret"), std::string::npos) << "a header value leaked";
    EXPECT_EQ(response.error_kind(), ErrorKind::other);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, TimeOutIsItsOwnKind) {
  FakeHttpServer server;
  FakeResponse silent;
  silent.silent = true;
  server.route("GET", "/slow", silent);
  HttpRequest request;
  request.url = server.base_url() + "/slow";
  // An overall limit for the request. The head never arrives, so the error carries the sending
  // prefix and not the one for reading a body.
  request.timeout = std::chrono::milliseconds(300);
  auto response = http_send(request);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error_kind(), ErrorKind::timeout);
  EXPECT_EQ(response.error().rfind("error sending request for url (" + request.url + "): ", 0), 0u)
      << response.error();
}

// A peer that accepts and then goes quiet ends the call once nothing has moved
// for the stall limit, before the head or in the middle of the body; no
// overall time-out is set.
TEST_F(HttpClient, APeerThatStopsSendingEndsTheCall) {
  FakeHttpServer server;
  FakeResponse silent;
  silent.silent = true;
  server.route("GET", "/no-head", silent);
  FakeResponse half;
  // 64 << 10 is 65536 bytes. The server stops halfway, so 32768 bytes are expected to reach the
  // streaming callback below.
  half.body = std::string(64 << 10, 'b');
  half.stall_mid_body = true;
  server.route("GET", "/half-body", half);

  // The prefix depends on whether the head had arrived: without it the sending failed, and after
  // it the reading of the body did.
  const struct {
    const char* path;
    const char* prefix;
  } cases[] = {
      {"/no-head", "error sending request for url ("},
      {"/half-body", "error reading response body for url ("},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = server.base_url() + c.path;
    request.stall_limit = std::chrono::seconds(1);
    auto response = http_send(request);
    ASSERT_FALSE(response.ok()) << c.path;
    EXPECT_EQ(response.error_kind(), ErrorKind::timeout) << c.path;
    EXPECT_EQ(response.error().rfind(c.prefix + request.url + "): ", 0), 0u) << response.error();

    // The streamed form ends the same way, after handing over what did arrive.
    size_t streamed = 0;
    // Returning true asks for the next piece. The count is kept outside the call so that it can be
    // checked even though the transfer ends in an error.
    auto answer = http_send_streamed(request, {}, [&](std::string_view piece) {
      streamed += piece.size();
      return true;
    });
    // Without a head there is no answer to return, so the call itself fails. Once the head is in,
    // the call succeeds and the time-out is reported in `body_error` beside it.
    if (std::string(c.path) == "/no-head") {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error_kind(), ErrorKind::timeout);
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      ASSERT_TRUE(answer->body_error.has_value());
      EXPECT_EQ(answer->body_error->kind, ErrorKind::timeout);
      EXPECT_EQ(streamed, half.body.size() / 2);
    }
  }
}

TEST_F(HttpClient, RefusedConnectionIsAnOrdinarySendError) {
  int port;
  {
    // The server exists only to obtain a port number. It is gone at the end of this block, so
    // nothing listens there when the request is made.
    ScriptedSocketServer closed({""});
    port = closed.port();
  }
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto response = http_send(request);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error_kind(), ErrorKind::other);
  EXPECT_EQ(response.error().rfind("error sending request for url (" + request.url + "): ", 0), 0u);
}

TEST_F(HttpClient, BodyCutShortIsABodyErrorAfterTheHead) {
  // The head announces 100 bytes but only 10 follow, so the end of the connection comes 90 bytes
  // early.
  ScriptedSocketServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"});
  HttpRequest request;
  request.url = server.base_url() + "/cut";

  auto staged = http_send_staged(request);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_EQ(staged->response.status, 200);
  EXPECT_TRUE(staged->body_read);  // not declined: the reading failed
  ASSERT_TRUE(staged->body_error.has_value());
  EXPECT_EQ(staged->body_error->text.rfind("error reading response body for url (" + request.url + "): ", 0), 0u)
      << staged->body_error->text;

  // http_send has no separate place for a body error, so the same failure becomes the error of the
  // whole call, with identical text.
  auto whole = http_send(request);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error(), staged->body_error->text);
}

// Bounds this process's address space to what it uses now plus `headroom`.
void bound_address_space(rlim_t headroom) {
  std::ifstream status("/proc/self/status");
  rlim_t in_use_kib = 0;
  for (std::string line; std::getline(status, line);) {
    // Skips the 7 characters of "VmSize:"; strtoull passes over the blanks and stops at the unit.
    // The figure is in KiB, hence the factor 1024 below.
    if (line.rfind("VmSize:", 0) == 0) in_use_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  const rlimit limit{in_use_kib * 1024 + headroom, in_use_kib * 1024 + headroom};
  setrlimit(RLIMIT_AS, &limit);
}

TEST_F(HttpClient, AnnouncedLengthReservesNoMemoryUpFront) {
  // A head that announces almost 4 GiB and then ends. Taking that figure as a
  // reservation would abort a process whose memory is bounded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a freshly started copy of the test program, so the
  // memory bound doesn't touch the other tests. The headroom is 512 MiB, far below the announced
  // 4294967000 bytes. Exit code 0 stands for the expected body error, 1 for any other result, and
  // an abort would be a signal and so fail the check too.
  EXPECT_EXIT(
      {
        ScriptedSocketServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4294967000\r\n\r\n{}"});
        bound_address_space(rlim_t{512} << 20);
        HttpRequest request;
        request.url = server.base_url() + "/big";
        auto answer = http_send(request);
        const bool body_error = !answer.ok() && answer.error().rfind("error reading response body", 0) == 0;
        std::exit(body_error ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpClient, BodyDeclinedForAStatusIsNotRead) {
  ScriptedSocketServer server({reply("404 Not Found", "not an archive")});
  HttpRequest request;
  request.url = server.base_url() + "/x";
  // The callback is asked once the status is known and decides whether the body is wanted. 404 is
  // outside 200 to 299, so the body stays unread, which is not an error: the call succeeds with
  // `body_read` false.
  auto staged = http_send_staged(request, [](int status) { return status >= 200 && status < 300; });
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_EQ(staged->response.status, 404);
  EXPECT_FALSE(staged->body_read);
  EXPECT_TRUE(staged->response.body.empty());
}

TEST_F(HttpClient, BasicAuthEncodesUserColonPassword) {
  EXPECT_EQ(http_basic_auth("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(http_basic_auth("a@b.c", "tok\nen"), "Basic YUBiLmM6dG9rCmVu");
}

// Proxies come from exactly these variables, either case; the proxy sees the
// absolute address, and NO_PROXY sends the request straight to the server.
TEST_F(HttpClient, ProxiesComeFromTheEnvironmentVariables) {
  // The address requested is plain http, so the HTTPS variables must have no effect. Names under
  // .invalid are reserved and don't resolve, so an answer can only have come through the proxy.
  const struct {
    const char* variable;
    bool through_proxy;
  } rows[] = {{"HTTP_PROXY", true}, {"http_proxy", true}, {"ALL_PROXY", true},
              {"all_proxy", true},  {"HTTPS_PROXY", false}, {"https_proxy", false}};
  for (const auto& row : rows) {
    // A new proxy for each row keeps the recorded requests apart. The variable is set after the
    // proxy starts and is dropped before the proxy goes away.
    ScriptedSocketServer proxy({reply("200 OK", "via proxy")});
    ScopedEnv set(row.variable, proxy.base_url());
    HttpRequest request;
    request.url = "http://skills.invalid/api/v1/orgs/acme/archive?ref=main";
    auto response = http_send(request);
    if (row.through_proxy) {
      ASSERT_TRUE(response.ok()) << row.variable << ": " << response.error();
      EXPECT_EQ(response->body, "via proxy");
      ASSERT_EQ(proxy.requests().size(), 1u);
      EXPECT_EQ(proxy.requests()[0].rfind("GET http://skills.invalid/api/v1/orgs/acme/archive?ref=main HTTP/1.1", 0),
                0u)
          << proxy.requests()[0];
    } else {
      EXPECT_FALSE(response.ok()) << row.variable;  // no such host, and no proxy for http
      EXPECT_TRUE(proxy.requests().empty()) << row.variable;
    }
  }
}

TEST_F(HttpClient, NoProxyBypassesTheProxy) {
  for (const char* no_proxy_variable : {"NO_PROXY", "no_proxy"}) {
    // Both servers would answer, and the differing bodies show which one was asked.
    ScriptedSocketServer proxy({reply("200 OK", "via proxy")});
    ScriptedSocketServer server({reply("200 OK", "direct")});
    ScopedEnv set_proxy("HTTP_PROXY", proxy.base_url());
    // The address that matters is second in the list, so a client that looked only at the first
    // entry would go to the proxy.
    ScopedEnv set_no_proxy(no_proxy_variable, "example.org,127.0.0.1");
    HttpRequest request;
    request.url = server.base_url() + "/x";
    auto response = http_send(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->body, "direct");
    EXPECT_TRUE(proxy.requests().empty());
  }
}

}  // namespace
}  // namespace tarvo
