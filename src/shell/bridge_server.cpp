#include "shell/bridge_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <deque>

namespace tarvo {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr auto kWriteLimit = std::chrono::seconds(30);

std::string header_value(const http::request<http::string_body>& request, http::field field) {
  const auto it = request.find(field);
  return it == request.end() ? std::string() : std::string(it->value());
}

// One client connection: requests in order, one at a time; or, after
// GET /events, a stream of event lines until either side leaves.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Bridge& bridge, EventHub& events)
      : stream_(std::move(socket)), bridge_(bridge), events_(events) {}

  ~Session() {
    if (listener_) events_.unsubscribe(listener_);
  }

  void start() { read_request(); }

 private:
  void read_request() {
    parser_.emplace();
    parser_->body_limit(BridgeServer::kBodyLimit);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      BridgeResponse too_large{413, "text/plain; charset=utf-8", "Payload Too Large", {}};
      keep_alive_ = false;
      write_response(std::move(too_large));
      return;
    }
    if (ec) return close();

    auto request = parser_->release();
    keep_alive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    BridgeRequest bridge_request{std::string(request.method_string()),
                                 std::string(request.target()),
                                 header_value(request, http::field::host),
                                 header_value(request, http::field::origin),
                                 header_value(request, http::field::authorization),
                                 header_value(request, http::field::content_type),
                                 std::move(request.body())};
    // A command may take minutes; the peer waits, so no read limit meanwhile.
    stream_.expires_never();
    auto self = shared_from_this();
    auto route = bridge_.handle(bridge_request, [self](BridgeResponse response) {
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->write_response(std::move(response)); });
    });
    if (route == Bridge::Route::event_stream) start_event_stream();
  }

  void write_response(BridgeResponse answer) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(answer.status));
    response->set(http::field::content_type, answer.content_type);
    for (auto& [name, value] : answer.headers) response->set(name, value);
    response->keep_alive(keep_alive_);
    response->body() = std::move(answer.body);
    response->prepare_payload();
    if (head_) response->body().clear();
    stream_.expires_after(kWriteLimit);
    auto self = shared_from_this();
    if (head_) {
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(stream_, *serializer,
                               [self, response, serializer](beast::error_code ec, size_t) {
                                 self->after_write(ec);
                               });
      return;
    }
    http::async_write(stream_, *response,
                      [self, response](beast::error_code ec, size_t) { self->after_write(ec); });
  }

  void after_write(beast::error_code ec) {
    if (ec || !keep_alive_) return close();
    read_request();
  }

  void start_event_stream() {
    auto weak = std::weak_ptr<Session>(shared_from_this());
    auto executor = stream_.get_executor();
    listener_ = events_.subscribe([weak, executor] {
      net::post(executor, [weak] {
        if (auto self = weak.lock()) self->pump_events();
      });
    });
    static const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    pending_.push_back(head);
    pump_events();
    watch_for_departure();
  }

  // The client sends nothing more on an event stream; a read ends when it leaves.
  void watch_for_departure() {
    stream_.socket().async_read_some(net::buffer(discard_), [self = shared_from_this()](
                                                                 beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->watch_for_departure();
    });
  }

  void pump_events() {
    if (closed_) return;
    if (writing_) {
      // Cut off while a write is stuck: the client stopped reading, so no clean
      // end can reach it. Close now rather than at the write time limit.
      if (listener_->cut_off()) close();
      return;
    }
    std::deque<std::string> lines;
    const bool open = listener_->take(lines);
    if (!lines.empty()) {
      std::string data;
      for (auto& line : lines) data += line;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      pending_.push_back(std::string(size) + data + "\r\n");
    }
    if (!open) {
      // Cut off (its queue overflowed): end the stream; the client may reconnect.
      pending_.push_back("0\r\n\r\n");
      ending_ = true;
    }
    if (pending_.empty()) return;
    outgoing_.clear();
    for (auto& piece : pending_) outgoing_ += piece;
    pending_.clear();
    writing_ = true;
    stream_.expires_after(kWriteLimit);
    net::async_write(stream_, net::buffer(outgoing_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      self->stream_.expires_never();
      if (ec || self->ending_) return self->close();
      self->pump_events();
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    if (listener_) events_.unsubscribe(listener_);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  Bridge& bridge_;
  EventHub& events_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
  bool head_ = false;
  bool closed_ = false;

  std::shared_ptr<EventListener> listener_;
  std::vector<std::string> pending_;
  std::string outgoing_;
  bool writing_ = false;
  bool ending_ = false;
  char discard_[512];
};

}  // namespace

struct BridgeServer::Impl {
  Impl(Bridge& bridge, EventHub& events) : bridge(bridge), events(events), acceptor(io), retry(io) {}

  void accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        // Out of descriptors or a failed handshake: wait a little, keep serving.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code) { accept(); });
        return;
      }
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), bridge, events)->start();
      accept();
    });
  }

  Bridge& bridge;
  EventHub& events;
  net::io_context io;
  tcp::acceptor acceptor;
  net::steady_timer retry;
  std::vector<std::thread> threads;
};

BridgeServer::BridgeServer(Bridge& bridge, EventHub& events) : impl_(std::make_unique<Impl>(bridge, events)) {}

BridgeServer::~BridgeServer() {
  impl_->io.stop();
  for (auto& thread : impl_->threads) thread.join();
}

Result<uint16_t> BridgeServer::listen(uint16_t port) {
  beast::error_code ec;
  auto& acceptor = impl_->acceptor;
  if (acceptor.is_open()) acceptor.close(ec);
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  }
  return acceptor.local_endpoint().port();
}

void BridgeServer::start(int threads) {
  impl_->accept();
  for (int i = 0; i < threads; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

}  // namespace tarvo
