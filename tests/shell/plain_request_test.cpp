// The plain request reader beside beast's parser: whatever it takes, the
// parser must read the same way (method, target, judged fields, length,
// where the body ends, keep-alive); whatever frames or spells a request in a
// way the parser may judge differently, it must leave alone.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include <string>
#include <string_view>

#include "shell/plain_request.h"

namespace tarvo {
namespace {

namespace http = boost::beast::http;

const std::string kBench =
    "POST /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nAuthorization: Bearer abc\r\n"
    "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

// What beast's parser makes of the first request in `bytes`.
struct Parsed {
  bool ok = false;
  size_t used = 0;
  http::request<http::string_body> request;
};

Parsed parse_with_beast(std::string_view bytes) {
  Parsed parsed;
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  while (!ec && !parser.is_done() && parsed.used < bytes.size()) {
    const size_t used = parser.put(boost::asio::buffer(bytes.data() + parsed.used, bytes.size() - parsed.used), ec);
    parsed.used += used;
    if (used == 0) break;
  }
  parsed.ok = !ec && parser.is_done();
  if (parsed.ok) parsed.request = parser.release();
  return parsed;
}

// The first value of a field, as the bridge keeps it; "" when absent.
std::string first(const http::request<http::string_body>& request, http::field name) {
  const auto found = request.find(name);
  return found == request.end() ? std::string() : std::string(found->value());
}

void expect_read_as_beast_reads(const std::string& bytes) {
  BridgeRequest into;
  const PlainRequest plain = read_plain_request(bytes, into);
  ASSERT_GT(plain.head_size, 0u) << bytes;
  const Parsed beast = parse_with_beast(bytes);
  ASSERT_TRUE(beast.ok) << bytes;
  const auto& r = beast.request;
  EXPECT_EQ(plain.head_size + plain.body_size, beast.used) << bytes;
  EXPECT_EQ(into.method, std::string(r.method_string())) << bytes;
  EXPECT_EQ(into.target, std::string(r.target())) << bytes;
  EXPECT_EQ(into.host, first(r, http::field::host)) << bytes;
  EXPECT_EQ(into.origin.has_value(), r.find(http::field::origin) != r.end()) << bytes;
  EXPECT_EQ(into.origin.value_or(""), first(r, http::field::origin)) << bytes;
  EXPECT_EQ(into.repeated_host_or_origin,
            r.count(http::field::host) > 1 || r.count(http::field::origin) > 1)
      << bytes;
  EXPECT_EQ(into.authorization, first(r, http::field::authorization)) << bytes;
  EXPECT_EQ(into.content_type, first(r, http::field::content_type)) << bytes;
  EXPECT_EQ(into.fetch_site, first(r, http::field::sec_fetch_site)) << bytes;
  EXPECT_EQ(bytes.substr(plain.head_size, plain.body_size), r.body()) << bytes;
  EXPECT_EQ(plain.content_length.has_value(), r.find(http::field::content_length) != r.end()) << bytes;
  EXPECT_EQ(plain.head_method, r.method() == http::verb::head) << bytes;
  EXPECT_EQ(plain.keep_alive, r.keep_alive()) << bytes;
  EXPECT_FALSE(r.chunked()) << bytes;
}

TEST(PlainRequest, WhatItTakesBeastReadsTheSameWay) {
  const std::string cases[] = {
      kBench,
      // The next request already behind this one: only this one is taken.
      kBench + kBench,
      "GET /ipc/cancel_test_run HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nContent-Length: 0\r\n\r\n",
      "GET /main.js?v=1%20 HTTP/1.1\r\nhost:127.0.0.1:4000\r\n\r\n",
      "HEAD / HTTP/1.1\r\nHOST: \t 127.0.0.1:4000 \t\r\nX-Other: a, b;c=\"d\"\r\n\r\n",
      // Only the first of each field counts; a second Host or Origin is noted.
      "POST /ipc/x HTTP/1.1\r\nHost: a\r\nHost: b\r\nOrigin: http://a\r\nOrigin: http://b\r\n"
      "Authorization: one\r\nauthorization: two\r\nSec-Fetch-Site: same-origin\r\n"
      "Sec-Fetch-Site: cross-site\r\ncontent-type: text/plain\r\nContent-Type: x\r\nContent-Length: 5\r\n\r\nhello",
      "OPTIONS * HTTP/1.1\r\nHost: a\r\nOrigin:\r\nContent-Length: 007\r\n\r\n1234567",
      "PATCH /ipc/x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nx-a_b.c!#$%&'*+^`|~: v\r\n\r\nabcdef",
      // What a browser sends.
      "POST /ipc/get_session_state HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nConnection: keep-alive\r\n"
      "Content-Length: 2\r\nsec-ch-ua: \"Chromium\";v=\"120\", \"Not?A_Brand\";v=\"8\"\r\n"
      "Authorization: Bearer abc\r\nContent-Type: application/json\r\nAccept: */*\r\n"
      "Origin: http://127.0.0.1:4000\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"
      "Referer: http://127.0.0.1:4000/\r\nAccept-Encoding: gzip, deflate, br\r\n"
      "Accept-Language: en-US,en;q=0.9\r\n\r\n{}",
      "GET / HTTP/1.1\r\nHost: a\r\nconnection: Keep-Alive \r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nCONNECTION:close\r\n\r\n",
      // Names one byte away from a judged one, at either end, are other fields.
      "POST /ipc/x HTTP/1.1\r\nHosx: e\r\nXost: e\r\nOrigim: http://e\r\nXrigin: http://e\r\n"
      "Authorizatioo: e\r\nXuthorization: e\r\nContent-Typx: e\r\nXontent-Type: e\r\n"
      "Sec-Fetch-Sitx: cross-site\r\nXec-Fetch-Site: cross-site\r\nContent-Lengtx: 9\r\nXontent-Length: 9\r\n"
      "Host: a\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
      // Long values are checked several bytes at a time; a tab inside one is fine.
      "GET /a/long/path/of/~every-printable!$&'()*+,;=:@ HTTP/1.1\r\nHost: a\r\n"
      "Authorization: Bearer 0123456789abcdef\t0123456789abcdef ~~~~~~~~\t\r\n\r\n",
  };
  for (const auto& bytes : cases) expect_read_as_beast_reads(bytes);
}

TEST(PlainRequest, LeavesToTheParserWhatItMayJudgeDifferently) {
  const std::string host = "Host: 127.0.0.1:4000\r\n";
  const std::string post = "POST /ipc/cancel_test_run HTTP/1.1\r\n" + host;
  const std::string cases[] = {
      // Framing and connection handling.
      post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
      post + "transfer-encoding: gzip\r\nContent-Length: 2\r\n\r\n{}",
      post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
      post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ",
      post + "Content-Length: 2, 2\r\n\r\n{}",
      post + "Content-Length: +2\r\n\r\n{}",
      post + "Content-Length:\r\n\r\n",
      post + "Content-Length: 99999999999999999999\r\n\r\n",
      post + "Connection: close, keep-alive\r\nContent-Length: 2\r\n\r\n{}",
      post + "Connection: keep-alive\r\nConnection: close\r\n\r\n",
      post + "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
      post + "Connection: keep-alivf\r\n\r\n",
      post + "Connection: xlose\r\n\r\n",
      post + "Connection:\r\n\r\n",
      post + "Proxy-Connection: keep-alive\r\n\r\n",
      post + "Upgrade: websocket\r\n\r\n",
      // Not whole yet: the head, or the body behind it.
      post + "Content-Length: 2\r\n",
      post + "Content-Length: 3\r\n\r\n{}",
      // Folded, bare or unusual bytes.
      post + "X-Folded: a\r\n b\r\nContent-Length: 2\r\n\r\n{}",
      post + "Content-Length: 2\r\n \r\n\r\n{}",
      "POST /ipc/x HTTP/1.1\nHost: a\n\n",
      post + "X-Bare: a\rb\r\n\r\n",
      post + "X-Bare: a\nb\r\n\r\n",
      post + "X-Text: caf\xc3\xa9\r\n\r\n",
      post + "X-Control: a\x01 b\r\n\r\n",
      // The same deep inside long values and targets, where bytes are checked eight at a time.
      post + "Authorization: Bearer 0123456789abcdef\x01" + "0123456789\r\n\r\n",
      post + "Authorization: Bearer 0123456789abcdef\x7f" + "0123456789\r\n\r\n",
      post + "Authorization: Bearer 0123456789abcdef\xff" + "0123456789\r\n\r\n",
      post + "Authorization: Bearer 0123456789abcdef\x80" + "0123456789\r\n\r\n",
      std::string("GET /0123456789abcdef\x7f") + "0123456789 HTTP/1.1\r\n" + host + "\r\n",
      "GET /0123456789abcdef\t0123456789 HTTP/1.1\r\n" + host + "\r\n",
      std::string("GET /0123456789abcdef\xc3\xa9") + "0123456789 HTTP/1.1\r\n" + host + "\r\n",
      post + "Host : a\r\n\r\n",
      post + ": empty name\r\n\r\n",
      post + "No colon\r\n\r\n",
      post + "X(y): a\r\n\r\n",
      // Request lines.
      "\r\n" + post + "\r\n",
      "GET / HTTP/1.0\r\n" + host + "\r\n",
      "GET / HTTP/1.1 \r\n" + host + "\r\n",
      "GET /a b HTTP/1.1\r\n" + host + "\r\n",
      "GET  / HTTP/1.1\r\n" + host + "\r\n",
      "GET /\x7f HTTP/1.1\r\n" + host + "\r\n",
      "get / HTTP/1.1\r\n" + host + "\r\n",
      "GET HTTP/1.1\r\n" + host + "\r\n",
      // A head longer than the plain reader looks.
      "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(5000, 'a') + "\r\n\r\n",
  };
  for (const auto& bytes : cases) {
    BridgeRequest into;
    into.method = "untouched";
    const PlainRequest plain = read_plain_request(bytes, into);
    EXPECT_EQ(plain.head_size, 0u) << bytes;
    EXPECT_EQ(into.method, "untouched") << bytes;
    EXPECT_TRUE(into.target.empty() && into.host.empty()) << bytes;
  }
}

}  // namespace
}  // namespace tarvo
