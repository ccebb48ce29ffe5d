/*
 * Serves scripted HTTP answers with blocking socket calls: one thread accepts connections and each
 * connection gets a thread of its own. That thread reads a request, records it, looks up a handler
 * and plays the FakeResponse it returns, with its delays, half-sent bodies or silence. Routes,
 * recorded requests, the CORS origin and the open connections are shared under one mutex, which is
 * not held while a handler runs. Shutdown ends the accept thread first, then the connections.
 */
#include "fakes/fake_http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace tarvo::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// io is declared first because the acceptor and the sockets are built on it, so it must be
// destroyed last. The mutex guards the members below it except stopping, which is atomic so that
// loops can poll it without the lock.
struct FakeHttpServer::Impl {
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, FakeHandler> exact;
  std::map<std::pair<std::string, std::string>, FakeHandler> prefixes;
  std::vector<RecordedRequest> recorded;
  std::string cors_origin;
  std::set<std::shared_ptr<tcp::socket>> open_sockets;
  std::vector<std::thread> connection_threads;
  std::atomic<bool> stopping{false};

  // Returns a copy of the handler, so that it runs without the lock, may itself change routes, and
  // survives a clear_routes during its call. The result is empty when nothing matches.
  FakeHandler find(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = exact.find({method, path}); it != exact.end()) return it->second;
    FakeHandler best;
    size_t best_length = 0;
    for (const auto& [key, handler] : prefixes) {
      // Using >= rather than > lets an empty prefix, of length 0, match at all. With prefixes /api
      // and /api/v1, the path /api/v1/x gets the second, 7 characters against 4.
      if (key.first == method && path.rfind(key.second, 0) == 0 && key.second.size() >= best_length) {
        best = handler;
        best_length = key.second.size();
      }
    }
    return best;
  }

  // Sleeps in steps of 10 ms, so that a long delay does not hold up the destructor, which joins
  // this thread.
  void wait(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void serve(std::shared_ptr<tcp::socket> socket) {
    // Kept across requests, because a read may take in the first bytes of the next one. The parser
    // handles a single message and is made anew each round.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(1024ull * 1024 * 1024);
      parser.header_limit(1024 * 1024);
      beast::error_code ec;
      http::read(*socket, buffer, parser, ec);
      if (ec) break;
      auto request = parser.release();

      RecordedRequest recorded_request;
      recorded_request.method = std::string(request.method_string());
      const std::string target(request.target());
      const auto question = target.find('?');
      recorded_request.path = target.substr(0, question);
      recorded_request.query = question == std::string::npos ? "" : target.substr(question + 1);
      for (const auto& field : request) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        recorded_request.headers[name] = std::string(field.value());
      }
      recorded_request.body = request.body();
      std::string cors;
      {
        // Recorded before the handler runs, so a handler that asks for the requests finds its own
        // among them.
        std::lock_guard lock(mutex);
        recorded.push_back(recorded_request);
        cors = cors_origin;
      }

      FakeResponse answer;
      // With an origin set, a preflight is answered here and never reaches a route for OPTIONS.
      if (!cors.empty() && recorded_request.method == "OPTIONS") {
        answer.status = 204;
      } else if (auto handler = find(recorded_request.method, recorded_request.path)) {
        answer = handler(recorded_request);
      } else {
        answer.status = 404;
      }
      if (answer.delay_ms > 0) wait(answer.delay_ms);
      if (answer.silent) {
        // Hold the connection open, answering nothing, until the peer leaves.
        char byte;
        socket->read_some(net::buffer(&byte, 1), ec);
        break;
      }
      if (answer.close_without_answer || stopping) break;

      const std::string& body = answer.shared_body ? *answer.shared_body : answer.body;
      http::response<http::empty_body> response;
      response.version(11);
      response.result(static_cast<unsigned>(answer.status));
      for (const auto& [name, value] : answer.headers) response.insert(name, value);
      if (!cors.empty()) {
        response.set(http::field::access_control_allow_origin, cors);
        response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
        response.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        response.set(http::field::vary, "Origin");
      }
      response.keep_alive(request.keep_alive());
      // Announces the full length even when only half will be sent; that is how a client can tell
      // the body was cut.
      if (answer.status != 204 && answer.status != 304) response.content_length(body.size());
      // Only the header goes through Beast. The body is written separately below, so that it can
      // stop or pause halfway.
      http::response_serializer<http::empty_body> head(response);
      http::write_header(*socket, head, ec);
      if (ec) break;
      // Rounded down: a body of 5 bytes is split into 2 and 3.
      const size_t half = body.size() / 2;
      if (answer.cut_body_short || answer.stall_mid_body) {
        net::write(*socket, net::buffer(body.data(), half), ec);
        if (answer.stall_mid_body) {
          // Keep the connection open, sending nothing more, until the peer leaves.
          char byte;
          socket->read_some(net::buffer(&byte, 1), ec);
        }
        break;
      }
      if (answer.mid_body) {
        net::write(*socket, net::buffer(body.data(), half), ec);
        answer.mid_body();
        net::write(*socket, net::buffer(body.data() + half, body.size() - half), ec);
      } else {
        net::write(*socket, net::buffer(body), ec);
      }
      if (ec || !request.keep_alive()) break;
    }
    beast::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    std::lock_guard lock(mutex);
    open_sockets.erase(socket);
  }

  void accept_loop() {
    while (!stopping) {
      auto socket = std::make_shared<tcp::socket>(io);
      beast::error_code ec;
      acceptor.accept(*socket, ec);
      if (ec) {
        if (stopping) return;
        // Keeps a lasting accept error from spinning the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::lock_guard lock(mutex);
      open_sockets.insert(socket);
      connection_threads.emplace_back([this, socket] { serve(socket); });
    }
  }
};

FakeHttpServer::FakeHttpServer(uint16_t port) : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  // Lets a fixed port be bound again soon after an earlier server on it has closed.
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Read back after the bind, since with port 0 the system picks the number.
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Must be set before the wake-up connection, so that the accept loop sees it and ends once
  // accept returns.
  impl_->stopping = true;
  beast::error_code ignored;
  // Wake the blocking accept with a connection of our own, then close.
  {
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port_), ignored);
  }
  // After this join no socket or thread can be added, so the lists handled below are complete.
  impl_->accept_thread.join();
  impl_->acceptor.close(ignored);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& socket : impl_->open_sockets) {
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
    }
    threads.swap(impl_->connection_threads);
  }
  // Joined outside the lock, because each connection thread needs the mutex to remove its socket
  // before it ends.
  for (auto& thread : threads) thread.join();
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::route(std::string method, std::string path, FakeResponse response) {
  route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::route(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->exact[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttpServer::route_prefix(std::string method, std::string path_prefix, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->prefixes[{std::move(method), std::move(path_prefix)}] = std::move(handler);
}

void FakeHttpServer::clear_routes() {
  std::lock_guard lock(impl_->mutex);
  impl_->exact.clear();
  impl_->prefixes.clear();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

// An empty origin turns the CORS headers off again. Each request copies the origin when it is
// recorded, so one already under way keeps the old value.
void FakeHttpServer::set_cors_origin(std::string origin) {
  std::lock_guard lock(impl_->mutex);
  impl_->cors_origin = std::move(origin);
}

}  // namespace tarvo::testing
