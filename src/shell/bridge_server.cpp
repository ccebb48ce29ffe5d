#include "shell/bridge_server.h"

#include <boost/asio.hpp>
#include <boost/asio/detail/bind_handler.hpp>
#include <boost/asio/detail/fenced_block.hpp>
#include <boost/asio/detail/handler_alloc_helpers.hpp>
#include <boost/asio/detail/handler_work.hpp>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "platform/sockets.h"
#include "platform/threads.h"
#include "shell/plain_request.h"

namespace tarvo {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr auto kWriteLimit = std::chrono::seconds(30);
// After an answer that ends the connection, what the peer still sends is
// discarded for a moment, so that closing does not reset the connection
// before the peer has read the answer; a large unread body is cut off.
constexpr auto kLingerLimit = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 256 * 1024;
// An event stream's write buffer larger than this is let go after its write.
constexpr size_t kKeptWriteBuffer = 1 << 20;
// Event texts this long are written without being copied into the write buffer.
constexpr size_t kWrittenInPlace = 64 * 1024;
// Bodies this short fit in a request's text without memory of their own.
constexpr size_t kHeldInRequest = std::string().capacity();
// Answer bodies this short are copied behind their head.
constexpr size_t kCopiedIntoHead = 4096;
// Every answer: a page of another origin may not use it (a style sheet or
// image of this server fails to load there as if the server did not run).
constexpr const char* kSameOriginOnly = "\r\nCross-Origin-Resource-Policy: same-origin";
// How often a waiting event write looks at what its peer has acknowledged.
constexpr auto kProgressCheck = std::chrono::milliseconds(250);

// Sockets and timers bound to one event loop's own executor type: no
// type-erased executor to copy on every operation.
using Executor = net::io_context::executor_type;

// A read whose socket is known to be empty once it takes less than it asked
// for. The reactor then waits for the next edge before reading again, where
// the library's own read would first try the socket at once: on a connection
// whose peer waits for each answer before it sends its next request, that
// try always finds nothing, one system call per request for no bytes.
template <class Handler>
class DrainingRead : public net::detail::reactor_op {
 public:
  BOOST_ASIO_DEFINE_HANDLER_PTR(DrainingRead);

  DrainingRead(int fd, net::mutable_buffer buffer, Handler& handler, const Executor& executor)
      : reactor_op(beast::error_code(), &DrainingRead::perform, &DrainingRead::complete),
        fd_(fd),
        buffer_(buffer),
        handler_(std::move(handler)),
        work_(handler_, executor) {}

 private:
  static status perform(reactor_op* base) {
    auto* op = static_cast<DrainingRead*>(base);
    const ReceivedNow got = receive_without_waiting(op->fd_, op->buffer_.data(), op->buffer_.size());
    if (got.would_block) return not_done;
    if (got.error != 0) {
      op->ec_.assign(got.error, boost::system::system_category());
      return done;
    }
    op->bytes_transferred_ = got.bytes;
    if (got.bytes == 0) op->ec_ = net::error::eof;
    return got.bytes < op->buffer_.size() ? done_and_exhausted : done;
  }

  // As the library's own operations complete: the operation's memory is
  // given back before the handler runs.
  static void complete(void* owner, net::detail::operation* base, const beast::error_code&, std::size_t) {
    auto* op = static_cast<DrainingRead*>(base);
    ptr p = {net::detail::addressof(op->handler_), op, op};
    net::detail::handler_work<Handler, Executor> work(std::move(op->work_));
    net::detail::binder2<Handler, beast::error_code, std::size_t> handler(op->handler_, op->ec_,
                                                                          op->bytes_transferred_);
    p.h = net::detail::addressof(handler.handler_);
    p.reset();
    if (owner) {
      net::detail::fenced_block fence(net::detail::fenced_block::half);
      work.complete(handler, handler.handler_);
    }
  }

  int fd_;
  net::mutable_buffer buffer_;
  Handler handler_;
  net::detail::handler_work<Handler, Executor> work_;
};

// A connection's socket, with the read above beside the library's own.
class Socket : public net::basic_stream_socket<tcp, Executor> {
 public:
  explicit Socket(net::io_context& loop)
      : basic_stream_socket(loop), reactor_(net::use_service<net::detail::reactor>(loop)) {}

  // Calls `handler(error, bytes)` once some bytes are read into `buffer`;
  // a peer that ended its side gives `net::error::eof`.
  template <class Handler>
  void async_read_draining(net::mutable_buffer buffer, Handler handler) {
    using Op = DrainingRead<Handler>;
    auto& impl = impl_.get_implementation();
    typename Op::ptr p = {net::detail::addressof(handler), Op::ptr::allocate(handler), nullptr};
    p.p = new (p.v) Op(impl.socket_, buffer, handler, get_executor());
    reactor_.start_op(net::detail::reactor::read_op, impl.socket_, impl.reactor_data_, p.p, false, true);
    p.v = p.p = nullptr;
  }

 private:
  net::detail::reactor& reactor_;
};
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;
constexpr auto kNoLimit = std::chrono::steady_clock::time_point::max();

// Bytes of body memory shared by every connection. A grant runs once its
// bytes fit (waiters in the order they asked); nothing is refused, so a large
// call waits rather than fails. Taking and giving back bytes is one atomic
// operation while nobody waits: bodies over a share's slice pass here from
// every I/O thread; only waiting takes the lock.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
 public:
  explicit BodyBudget(size_t total) : available_(total) {}

  // The lease at once when the bytes fit now; nothing otherwise.
  // Queued requests come first: none is passed while any waits.
  std::optional<std::shared_ptr<void>> try_acquire(size_t bytes) {
    if (waiters_.load() != 0 || !take(bytes)) return std::nullopt;
    return lease(bytes);
  }

  // One I/O thread's part of the budget. Its connections' small bodies are
  // counted against bytes it takes from the budget a slice at a time, so that
  // such a call touches nothing the other threads write; the shared count
  // would move from core to core on every call. While a body waits for the
  // budget, a share takes no more and gives back what it holds unused, so
  // the waiting body still comes first and all bodies stay within the budget.
  class Share : public std::enable_shared_from_this<Share> {
   public:
    static constexpr size_t kSlice = 64 * 1024;

    explicit Share(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
    ~Share() {
      std::lock_guard lock(budget_->mutex_);
      std::erase(budget_->shares_, this);
      budget_->available_.fetch_add(held_.load());
    }

    // The lease at once when the share holds the bytes or may take a slice
    // for them; nothing otherwise (bodies over a slice are never counted here).
    std::optional<std::shared_ptr<void>> try_acquire(size_t bytes) {
      if (bytes > kSlice) return std::nullopt;
      size_t now = held_.load(std::memory_order_relaxed);
      while (now >= bytes) {
        if (held_.compare_exchange_weak(now, now - bytes)) return lease(bytes);
      }
      if (budget_->waiters_.load() != 0 || !budget_->take(kSlice)) return std::nullopt;
      held_ += kSlice - bytes;
      give_back_if_waited_for();
      return lease(bytes);
    }

   private:
    friend class BodyBudget;

    std::shared_ptr<void> lease(size_t bytes) {
      return std::shared_ptr<void>(nullptr, [self = shared_from_this(), bytes](void*) {
        self->held_ += bytes;
        self->give_back_if_waited_for();
      });
    }

    // Sequentially consistent with a waiter, which raises the count before it
    // takes back what shares hold: either it finds these bytes or this sees it.
    void give_back_if_waited_for() {
      if (budget_->waiters_.load() == 0) return;
      if (const size_t unused = held_.exchange(0)) budget_->release(unused);
    }

    std::shared_ptr<BodyBudget> budget_;
    std::atomic<size_t> held_{0};  // taken from the budget, not leased
  };

  // A share for one I/O thread; made before any body is read.
  std::shared_ptr<Share> add_share() {
    auto share = std::make_shared<Share>(shared_from_this());
    std::lock_guard lock(mutex_);
    shares_.push_back(share.get());
    return share;
  }

  // Calls `granted` with a lease that gives the bytes back when released;
  // now, or later from the thread that releases enough.
  void acquire(size_t bytes, std::function<void(std::shared_ptr<void>)> granted) {
    std::vector<Waiter> ready;
    bool now = true;
    {
      std::lock_guard lock(mutex_);
      if (!waiting_.empty() || !take(bytes)) {
        now = false;
        waiting_.push_back({bytes, std::move(granted)});
        waiters_.fetch_add(1);
        // What the shares hold unused comes back for the waiter; bytes given
        // back between the failed take and the count above were given back
        // without looking at the queue: look now.
        for (Share* share : shares_) available_.fetch_add(share->held_.exchange(0));
        ready = take_ready();
      }
    }
    if (now) granted(lease(bytes));
    for (auto& waiter : ready) waiter.granted(lease(waiter.bytes));
  }

 private:
  struct Waiter {
    size_t bytes;
    std::function<void(std::shared_ptr<void>)> granted;
  };

  bool take(size_t bytes) {
    size_t now = available_.load();
    do {
      if (bytes > now) return false;
    } while (!available_.compare_exchange_weak(now, now - bytes));
    return true;
  }

  // The waiters at the front whose bytes fit, their bytes taken. Under the lock.
  std::vector<Waiter> take_ready() {
    std::vector<Waiter> ready;
    while (!waiting_.empty() && take(waiting_.front().bytes)) {
      ready.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
      waiters_.fetch_sub(1);
    }
    return ready;
  }

  std::shared_ptr<void> lease(size_t bytes) {
    auto self = shared_from_this();
    return std::shared_ptr<void>(nullptr, [self, bytes](void*) { self->release(bytes); });
  }

  void release(size_t bytes) {
    available_.fetch_add(bytes);
    // Sequentially consistent with the count a waiter raises before it looks
    // at the bytes: either it sees these bytes or this sees it.
    if (waiters_.load() == 0) return;
    std::vector<Waiter> ready;
    {
      std::lock_guard lock(mutex_);
      ready = take_ready();
    }
    for (auto& waiter : ready) waiter.granted(lease(waiter.bytes));
  }

  std::atomic<size_t> available_;
  std::atomic<size_t> waiters_{0};  // the length of waiting_
  std::mutex mutex_;
  std::deque<Waiter> waiting_;
  std::vector<Share*> shares_;  // each owned by its I/O thread's connections and the server
};

using BudgetShare = BodyBudget::Share;

// Beast's request parser with its framing rules and limits, keeping of the
// head only the fields the bridge judges a request by, straight into a
// BridgeRequest as they are parsed: no field table to build per request.
// Of each field the first given is kept, as a lookup by name would find it;
// Host and Origin are also counted. Absent ones stay empty (Origin: nullopt).
class RequestReader : public http::basic_parser<true> {
 public:
  // Fills `into`, which starts empty.
  explicit RequestReader(BridgeRequest& into) : request(into) {}

  BridgeRequest& request;  // the body too, once read
  bool head_method = false;

  // Only "chunked" alone frames a body this server can read; any other coding
  // would leave the body's end unknown.
  bool transfer_coding_accepted() const {
    if (transfer_codings_ == 0) return true;
    if (transfer_codings_ > 1) return false;
    std::string_view value = transfer_coding_;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return beast::iequals(value, "chunked");
  }

 private:
  void on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target, int,
                       beast::error_code& ec) override {
    head_method = method == http::verb::head;
    request.method.assign(method_text.data(), method_text.size());
    request.target.assign(target.data(), target.size());
    ec = {};
  }

  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = http::error::bad_version;  // never called for a request
  }

  void on_field_impl(http::field name, beast::string_view, beast::string_view value, beast::error_code& ec) override {
    ec = {};
    const auto keep_first = [&value](int& seen, std::string& into) {
      if (seen++ == 0) into.assign(value.data(), value.size());
    };
    switch (name) {
      case http::field::host:
        keep_first(hosts_, request.host);
        break;
      case http::field::origin:
        if (origins_++ == 0) request.origin.emplace(value.data(), value.size());
        break;
      case http::field::authorization:
        keep_first(authorizations_, request.authorization);
        break;
      case http::field::content_type:
        keep_first(content_types_, request.content_type);
        break;
      case http::field::sec_fetch_site:
        keep_first(fetch_sites_, request.fetch_site);
        break;
      case http::field::transfer_encoding:
        keep_first(transfer_codings_, transfer_coding_);
        break;
      default:
        return;
    }
    request.repeated_host_or_origin = hosts_ > 1 || origins_ > 1;
  }

  void on_header_impl(beast::error_code& ec) override { ec = {}; }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code& ec) override {
    ec = {};
    if (!length) return;
    if (*length > request.body.max_size()) {
      ec = http::error::buffer_overflow;
      return;
    }
    request.body.reserve(static_cast<size_t>(*length));
  }

  size_t on_body_impl(beast::string_view body, beast::error_code& ec) override {
    ec = {};
    request.body.append(body.data(), body.size());
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code& ec) override { ec = {}; }

  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override {
    return on_body_impl(body, ec);
  }

  void on_finish_impl(beast::error_code& ec) override { ec = {}; }

  int hosts_ = 0;
  int origins_ = 0;
  int authorizations_ = 0;
  int content_types_ = 0;
  int fetch_sites_ = 0;
  int transfer_codings_ = 0;
  std::string transfer_coding_;
};

BridgeResponse plain(int status, std::string text) {
  return BridgeResponse{status, "text/plain; charset=utf-8", std::move(text)};
}

class Session;
// The connection whose request this thread is handing to the bridge right now.
thread_local Session* answering_here = nullptr;

// One client connection: requests in order, one at a time; or, after
// GET /events, a stream of event lines until either side leaves.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket socket, Bridge& bridge, EventHub& events, std::shared_ptr<BodyBudget> budget,
          std::shared_ptr<BudgetShare> share)
      : socket_(std::move(socket)),
        bridge_(bridge),
        events_(events),
        budget_(std::move(budget)),
        share_(std::move(share)) {}

  ~Session() {
    if (listener_) events_.unsubscribe(listener_);
  }

  void start() { read_request(); }

 private:
  void read_request() {
    // Requests are read into two places in turn: the other may still be
    // handled when an answer given at once has this read start, and either
    // keeps the room of its texts for the request after next.
    BridgeRequest& next = requests_[next_request_];
    next_request_ ^= 1;
    empty(next);
    parser_.emplace(next);
    plain_ = {};
    head_ = false;
    // The length is judged once the head is known.
    parser_->body_limit(boost::none);
    set_limit(kIdleLimit);
    // A head already buffered (the peer sent requests back to back) waits
    // for a turn of the event loop, so that such a series does not answer
    // each request one call deeper.
    if (buffer_.size() > 0) return net::post(socket_.get_executor(), [self = shared_from_this()] { self->read_head(); });
    read_head();
  }

  // Parses the head from the buffer, reading more straight from the socket
  // while it is not whole: the same parser and errors as beast's read of a
  // head, without the layers of a composed operation per request.
  void read_head() {
    beast::error_code ec;
    if (buffer_.size() > 0) {
      // The parser takes no byte of a head before the whole head is there,
      // so the buffer still starts with this request.
      const auto bytes = buffer_.data();
      plain_ = read_plain_request({static_cast<const char*>(bytes.data()), bytes.size()}, parser_->request);
      if (plain_.head_size > 0) {
        buffer_.consume(plain_.head_size);
        return on_header({});
      }
      buffer_.consume(parser_->put(buffer_.data(), ec));
      if (ec != http::error::need_more) return on_header(ec);
    }
    const size_t size = beast::read_size(buffer_, 65536);
    if (size == 0) return on_header(http::error::buffer_overflow);
    socket_.async_read_draining(buffer_.prepare(size), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->buffer_.commit(n);
      if (ec == net::error::eof) {
        // A peer that left before a head: a quiet end; part of one: a partial message.
        if (!self->parser_->got_some()) return self->on_header(http::error::end_of_stream);
        ec = {};
        self->parser_->put_eof(ec);
        return self->on_header(ec);
      }
      if (ec) return self->on_header(ec);
      self->read_head();
    });
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      // A head that is not HTTP/1.1 or frames its body two ways is answered;
      // a peer that left or went quiet is not.
      if (ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return refuse(plain(400, "Bad Request"));
      }
      return close();
    }
    const bool is_plain = plain_.head_size > 0;
    if (!is_plain && !parser_->transfer_coding_accepted()) return refuse(plain(400, "Bad Request"));

    keep_alive_ = is_plain ? plain_.keep_alive : parser_->keep_alive();
    head_ = is_plain ? plain_.head_method : parser_->head_method;

    const bool chunked = !is_plain && parser_->chunked();
    std::optional<std::uint64_t> length = plain_.content_length;
    if (!is_plain) {
      if (const auto given = parser_->content_length()) length = *given;
    }
    const bool announced_body = chunked || length.value_or(0) > 0;
    auto verdict = bridge_.judge_head(parser_->request);
    if (auto* answer = std::get_if<BridgeResponse>(&verdict)) {
      // The body, if any, stays unread: the connection cannot carry on after it.
      if (announced_body || answer->status == 401 || answer->status == 403) return refuse(std::move(*answer));
      return write_response(std::move(*answer));
    }
    admitted_.emplace(std::get<Bridge::Admitted>(verdict));
    if (length && *length > BridgeServer::kBodyLimit) return refuse(plain(413, "Payload Too Large"));

    parser_->body_limit(BridgeServer::kBodyLimit);
    const size_t bytes = chunked ? BridgeServer::kBodyLimit : static_cast<size_t>(length.value_or(0));
    // A body this short is held in the request's own room: it takes no memory to count.
    if (bytes <= kHeldInRequest) return read_body(nullptr);
    if (auto lease = share_->try_acquire(bytes)) return read_body(std::move(*lease));
    if (auto lease = budget_->try_acquire(bytes)) return read_body(std::move(*lease));
    // No time limit while waiting for the budget: nothing is read meanwhile.
    no_limit();
    auto self = shared_from_this();
    budget_->acquire(bytes, [self](std::shared_ptr<void> lease) {
      net::post(self->socket_.get_executor(),
                [self, lease = std::move(lease)]() mutable { self->read_body(std::move(lease)); });
    });
  }

  void read_body(std::shared_ptr<void> lease) {
    if (plain_.head_size > 0) {
      // Whole in the buffer already.
      parser_->request.body.assign(static_cast<const char*>(buffer_.data().data()), plain_.body_size);
      buffer_.consume(plain_.body_size);
      return on_read({}, std::move(lease));
    }
    // A chunked body's size shows only at its end. Its room is reserved at
    // the limit its lease counts, so that it never grows by copying (old and
    // new block at once, and freed blocks the allocator keeps); pages are
    // only taken as bytes arrive.
    if (parser_->chunked()) parser_->request.body.reserve(BridgeServer::kBodyLimit);
    // A small body mostly arrives with its head: parsed from the buffer at
    // once, it is answered without another turn of the event loop.
    parser_->eager(true);
    beast::error_code ec;
    while (!parser_->is_done() && buffer_.size() > 0) {
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || used == 0) break;
    }
    if (ec || parser_->is_done()) return on_read(ec, std::move(lease));
    set_limit(kIdleLimit);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this(), lease = std::move(lease)](beast::error_code ec, size_t) mutable {
                       self->on_read(ec, std::move(lease));
                     });
  }

  void on_read(beast::error_code ec, std::shared_ptr<void> lease) {
    if (ec == http::error::body_limit) return refuse(plain(413, "Payload Too Large"));
    if (ec) return close();

    BridgeRequest& request = parser_->request;
    request.body_lease = std::move(lease);
    parser_.reset();
    // A command may take minutes; the peer waits, so no read limit meanwhile.
    no_limit();
    // The connection keeps itself while the bridge holds its completion,
    // which then carries only its address: small enough for the function
    // to hold without allocating.
    awaiting_answer_ = shared_from_this();
    answering_here = this;
    auto route = bridge_.handle(std::move(request), *admitted_, [this](BridgeResponse response) {
      const auto self = std::move(awaiting_answer_);
      // Answered at once, inside `handle` on this connection's thread: no need
      // to queue the write behind other work.
      if (answering_here == this) return write_response(std::move(response));
      send_from_elsewhere(std::move(response));
    });
    answering_here = nullptr;
    // The bridge is done with the request (or took it): its body and the
    // body's lease go now, its short texts stay for a later request.
    release_body(request);
    if (route == Bridge::Route::event_stream) {
      awaiting_answer_.reset();
      start_event_stream();
    }
  }

  // Empties a request for reuse, keeping the room of its texts; the body
  // (counted by its lease) is given back.
  static void empty(BridgeRequest& request) {
    request.method.clear();
    request.target.clear();
    request.host.clear();
    request.origin.reset();
    request.repeated_host_or_origin = false;
    request.authorization.clear();
    request.content_type.clear();
    request.fetch_site.clear();
    release_body(request);
  }

  static void release_body(BridgeRequest& request) {
    std::string().swap(request.body);
    request.body_lease.reset();
  }

  // Answers and ends the connection without reading what the peer sends next.
  void refuse(BridgeResponse answer) {
    keep_alive_ = false;
    if (parser_) release_body(parser_->request);
    parser_.reset();
    write_response(std::move(answer));
  }

  // The head is written out here rather than by a serializer: an answer has
  // at most these few fields, and building it costs a fraction of the general
  // way. The head and the body go out in one call.
  void prepare_response(BridgeResponse answer) {
    std::string& head = response_head_;
    head.clear();
    response_body_.clear();
    if (const std::string* start = command_answer_head(answer)) {
      head.append(*start);
    } else {
      write_head_start(answer, keep_alive_, head);
    }
    char number[24];
    head.append(number, std::to_chars(number, number + sizeof number, answer.body.size()).ptr).append("\r\n\r\n");
    if (head_) return;
    // A short body goes out in the head's buffer: one piece to send.
    if (answer.body.size() <= kCopiedIntoHead) {
      head.append(answer.body);
    } else {
      response_body_ = std::move(answer.body);
    }
  }

  // The head up to the length's value.
  static void write_head_start(const BridgeResponse& answer, bool keep_alive, std::string& head) {
    char number[24];
    head.append("HTTP/1.1 ").append(number, std::to_chars(number, number + sizeof number, answer.status).ptr).append(" ");
    const auto reason = http::obsolete_reason(static_cast<http::status>(answer.status));
    head.append(reason.data(), reason.size()).append("\r\nContent-Type: ").append(answer.content_type);
    if (answer.no_store) head.append("\r\nCache-Control: no-store");
    head.append(kSameOriginOnly);
    if (!keep_alive) head.append("\r\nConnection: close");
    head.append("\r\nContent-Length: ");
  }

  // A command's answer on a connection that carries on, by far the most
  // common answer: its head but the length is the same every time.
  const std::string* command_answer_head(const BridgeResponse& answer) const {
    static const std::string written[2] = {
        [] {
          std::string head;
          write_head_start(BridgeResponse{200, "application/json", {}, true}, true, head);
          return head;
        }(),
        [] {
          std::string head;
          write_head_start(BridgeResponse{400, "application/json", {}, true}, true, head);
          return head;
        }(),
    };
    if (!keep_alive_ || !answer.no_store || answer.content_type != "application/json") return nullptr;
    if (answer.status == 200) return &written[0];
    if (answer.status == 400) return &written[1];
    return nullptr;
  }

  // Mostly the socket takes a whole answer at once: then it is sent here,
  // without a write time limit to arm or a turn of the event loop to wait
  // for. Only what is left goes out asynchronously.
  void write_response(BridgeResponse answer) {
    prepare_response(std::move(answer));
    const auto [sent, failed] = send_now();
    if (failed || sent == prepared_size()) return after_write(failed);
    write_prepared(sent);
  }

  size_t prepared_size() const { return response_head_.size() + response_body_.size(); }

  // Sends what the socket takes of the prepared answer without waiting.
  std::pair<size_t, beast::error_code> send_now() {
    const SentNow sent = send_without_waiting(socket_.native_handle(), response_head_, response_body_);
    beast::error_code failed;
    if (sent.error != 0) failed.assign(sent.error, boost::system::system_category());
    return {sent.bytes, failed};
  }

  // Writes the prepared answer from byte `from` on.
  void write_prepared(size_t from) {
    std::array<net::const_buffer, 2> buffers{net::buffer(response_head_), net::buffer(response_body_)};
    if (from < response_head_.size()) {
      buffers[0] += from;
    } else {
      buffers[0] = net::const_buffer();
      buffers[1] += from - response_head_.size();
    }
    set_limit(kWriteLimit);
    net::async_write(socket_, buffers,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->after_write(ec); });
  }

  // An answer given on another thread. The connection waits for it with
  // nothing pending on its socket, so that thread sends the answer itself
  // as far as the socket takes it at once, and the client does not wait for
  // this connection's thread to wake up. What is left, and what comes next,
  // is this connection's thread's.
  void send_from_elsewhere(BridgeResponse answer) {
    prepare_response(std::move(answer));
    const auto [sent, failed] = send_now();
    net::post(socket_.get_executor(), [self = shared_from_this(), sent, failed] {
      if (failed || sent == self->prepared_size()) return self->after_write(failed);
      self->write_prepared(sent);
    });
  }

  void after_write(beast::error_code ec) {
    // An answer may be large; an idle connection keeps none of it.
    response_body_ = std::string();
    if (ec) return close();
    if (!keep_alive_) return linger();
    read_request();
  }

  // Sends the end of the stream, then discards what still arrives (a little,
  // for a short while) before closing.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    set_limit(kLingerLimit);
    drain(kLingerBytes);
  }

  void drain(size_t left) {
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this(), left](beast::error_code ec, size_t n) {
      if (ec || n >= left) return self->close();
      self->drain(left - n);
    });
  }

  void start_event_stream() {
    auto weak = std::weak_ptr<Session>(shared_from_this());
    auto executor = socket_.get_executor();
    listener_ = events_.subscribe([weak, executor] {
      net::post(executor, [weak] {
        if (auto self = weak.lock()) self->pump_events();
      });
    });
    static const std::string head =
        std::string("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-store") +
        kSameOriginOnly + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    pending_.push_back(head);
    pump_events();
    watch_for_departure();
  }

  // The client sends nothing more on an event stream; a read ends when it leaves.
  void watch_for_departure() {
    socket_.async_read_some(net::buffer(discard_), [self = shared_from_this()](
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
    std::vector<std::string> texts;
    const bool open = listener_->take_texts(texts);
    if (pending_.empty() && texts.empty() && open) return;
    // What waits goes out in one write: short texts copied together into one
    // buffer, a long one written from where it is.
    size_t copied = 48;  // chunk size line, chunk end, last chunk
    for (const auto& piece : pending_) copied += piece.size();
    size_t data_size = 0;
    for (const auto& text : texts) {
      data_size += text.size();
      if (text.size() < kWrittenInPlace) copied += text.size();
    }
    outgoing_.clear();
    outgoing_.reserve(copied);  // no reallocation below: buffers point into it
    buffers_.clear();
    size_t run = 0;  // start of the copied bytes not yet in buffers_
    const auto end_run = [&] {
      if (outgoing_.size() > run) buffers_.emplace_back(outgoing_.data() + run, outgoing_.size() - run);
      run = outgoing_.size();
    };
    for (const auto& piece : pending_) outgoing_ += piece;
    pending_.clear();
    if (data_size > 0) {
      char chunk_size[32];
      std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", data_size);
      outgoing_ += chunk_size;
      for (auto& text : texts) {
        if (text.size() < kWrittenInPlace) {
          outgoing_ += text;
          continue;
        }
        end_run();
        held_.push_back(std::move(text));
        buffers_.emplace_back(held_.back().data(), held_.back().size());
      }
      outgoing_ += "\r\n";
    }
    if (!open) {
      // Cut off (its queue overflowed): end the stream; the client may reconnect.
      outgoing_ += "0\r\n\r\n";
      ending_ = true;
    }
    end_run();
    writing_ = true;
    unsent_.emplace(buffers_);
    last_progress_ = std::chrono::steady_clock::now();
    write_events();
    if (!watching_progress_) watch_progress();
  }

  // A batch may take a slow reader longer than any time limit, so it goes out
  // piece by piece, and each piece the socket takes is progress.
  void write_events() {
    socket_.async_write_some(*unsent_, [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->on_events_written(ec, n);
    });
  }

  void on_events_written(beast::error_code ec, size_t n) {
    if (ec) return close();
    handed_over_ += n;
    unsent_->consume(n);
    if (n > 0) made_progress();
    if (beast::buffer_bytes(*unsent_) > 0) return write_events();
    writing_ = false;
    unsent_.reset();
    held_.clear();
    // A long batch's room is not kept for the lines after it.
    if (outgoing_.capacity() > kKeptWriteBuffer) std::string().swap(outgoing_);
    if (ending_) return close();
    pump_events();
  }

  void made_progress() {
    last_progress_ = std::chrono::steady_clock::now();
    listener_->progressed();
  }

  // While a write waits, the bytes the peer acknowledges are its reader's
  // progress even when the socket takes nothing new for a while: a reader
  // that keeps reading is never cut off, one that reads nothing is, after
  // the hub's patience (an emit waits) or the write time limit (none does).
  void watch_progress() {
    watching_progress_ = true;
    progress_timer_.expires_after(kProgressCheck);
    progress_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      self->watching_progress_ = false;
      if (ec || self->closed_ || !self->writing_) return;
      if (const auto unacknowledged = unacknowledged_bytes(self->socket_.native_handle())) {
        const uint64_t acknowledged = self->handed_over_ - static_cast<uint64_t>(*unacknowledged);
        if (acknowledged > self->acknowledged_) {
          self->acknowledged_ = acknowledged;
          self->made_progress();
        }
      }
      if (std::chrono::steady_clock::now() - self->last_progress_ > kWriteLimit) return self->close();
      self->watch_progress();
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    progress_timer_.cancel();
    limit_timer_.cancel();
    if (listener_) events_.unsubscribe(listener_);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // The time limit of what the connection waits for now: the connection
  // closes if it is still waiting `limit` from now. A request only moves the
  // deadline; the one timer wakes when the deadline it was armed for comes
  // and looks again, so a busy connection arms no timer per request.
  void set_limit(std::chrono::steady_clock::duration limit) {
    deadline_ = std::chrono::steady_clock::now() + limit;
    if (!limit_armed_ || deadline_ < limit_timer_.expiry()) arm_limit();
  }

  void no_limit() { deadline_ = kNoLimit; }

  void arm_limit() {
    limit_armed_ = true;
    limit_timer_.expires_at(deadline_);
    limit_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;  // re-armed or closed
      self->limit_armed_ = false;
      if (self->closed_ || self->deadline_ == kNoLimit) return;
      if (std::chrono::steady_clock::now() >= self->deadline_) return self->close();
      self->arm_limit();
    });
  }

  Socket socket_;
  Bridge& bridge_;
  EventHub& events_;
  std::shared_ptr<BodyBudget> budget_;
  std::shared_ptr<BudgetShare> share_;  // of this connection's I/O thread
  beast::flat_buffer buffer_;
  BridgeRequest requests_[2];
  int next_request_ = 0;
  std::optional<RequestReader> parser_;  // reading into one of requests_
  PlainRequest plain_;  // the head read without the parser, if it was
  std::optional<Bridge::Admitted> admitted_;  // what the bridge found the head being read to be
  bool keep_alive_ = true;
  bool head_ = false;
  std::string response_head_;  // the answer being written
  std::string response_body_;
  bool closed_ = false;
  // Set while the bridge has a request to answer.
  std::shared_ptr<Session> awaiting_answer_;

  std::shared_ptr<EventListener> listener_;
  std::vector<std::string> pending_;
  std::string outgoing_;
  std::deque<std::string> held_;  // long texts being written from where they are
  std::vector<net::const_buffer> buffers_;
  std::optional<beast::buffers_suffix<std::vector<net::const_buffer>>> unsent_;  // of buffers_
  uint64_t handed_over_ = 0;   // bytes the socket took, in all
  uint64_t acknowledged_ = 0;  // of those, what the peer had acknowledged when last looked at
  std::chrono::steady_clock::time_point last_progress_;
  Timer progress_timer_{socket_.get_executor()};
  Timer limit_timer_{socket_.get_executor()};
  std::chrono::steady_clock::time_point deadline_ = kNoLimit;
  bool limit_armed_ = false;
  bool watching_progress_ = false;
  bool writing_ = false;
  bool ending_ = false;
  char discard_[4096];
};

}  // namespace

struct BridgeServer::Impl {
  Impl(Bridge& bridge, EventHub& events)
      : bridge(bridge), events(events), budget(std::make_shared<BodyBudget>(kBodyBudget)), acceptor(io), retry(io) {}

  // Accepts with accept4 rather than the acceptor's own accept, so that each
  // connection is close-on-exec from its first instant: a process started by
  // another thread meanwhile must not inherit it.
  void accept() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code) { accept(); });
        return;
      }
      for (int taken = 0; taken < 64; ++taken) {
        const Accepted accepted = accept_connection(acceptor.native_handle());
        if (accepted.none_now) break;
        if (accepted.exhausted) {
          // Out of descriptors or memory: wait a little, keep serving.
          retry.expires_after(std::chrono::milliseconds(50));
          retry.async_wait([this](beast::error_code) { accept(); });
          return;
        }
        // Connections are spread over the I/O threads, each with an event
        // loop of its own, so that threads do not contend for one queue.
        const size_t index = next_loop++ % loops.size();
        net::post(*loops[index],
                  [this, fd = Handover(accepted.fd), index]() mutable { open_session(fd.take(), index); });
      }
      accept();
    });
  }

  // A connection on its way to its loop; closed should the loop stop first.
  class Handover {
   public:
    explicit Handover(int fd) : fd_(fd) {}
    Handover(Handover&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Handover& operator=(Handover&&) = delete;
    ~Handover() {
      if (fd_ >= 0) close_descriptor(fd_);
    }
    int take() { return std::exchange(fd_, -1); }

   private:
    int fd_;
  };

  // On the loop's own thread, as everything else done with the connection's
  // socket is: the loops take no lock around a socket's operations.
  void open_session(int fd, size_t index) {
    Socket socket(*loops[index]);
    beast::error_code assigned;
    socket.assign(tcp::v4(), fd, assigned);
    if (assigned) return close_descriptor(fd);
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), bridge, events, budget, shares[index])->start();
  }

  Bridge& bridge;
  EventHub& events;
  std::shared_ptr<BodyBudget> budget;
  // Each loop is run by one thread, and each socket is used only on its
  // loop's thread; other threads only post to a loop.
  static constexpr int kOneThreadEach = BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO;
  net::io_context io{kOneThreadEach};  // the acceptor's, and the first connections' loop
  std::vector<net::io_context*> loops{&io};
  std::vector<std::unique_ptr<net::io_context>> more_loops;
  std::vector<std::shared_ptr<BudgetShare>> shares;  // one per loop
  size_t next_loop = 0;
  tcp::acceptor acceptor;
  net::steady_timer retry;
  std::vector<Thread> threads;
};

BridgeServer::BridgeServer(Bridge& bridge, EventHub& events) : impl_(std::make_unique<Impl>(bridge, events)) {}

BridgeServer::~BridgeServer() {
  for (auto* loop : impl_->loops) loop->stop();
  for (auto& thread : impl_->threads) thread.join();
}

Result<uint16_t> BridgeServer::listen(uint16_t port) {
  beast::error_code ec;
  auto& acceptor = impl_->acceptor;
  if (acceptor.is_open()) acceptor.close(ec);
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  const int fd = open_tcp4_socket();
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
  } else {
    acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) close_descriptor(fd);
  }
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.native_non_blocking(true, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  }
  return acceptor.local_endpoint().port();
}

Status BridgeServer::start(int threads) {
  for (int i = 1; i < threads; ++i) {
    impl_->more_loops.push_back(std::make_unique<net::io_context>(Impl::kOneThreadEach));
    impl_->loops.push_back(impl_->more_loops.back().get());
  }
  for (size_t i = 0; i < impl_->loops.size(); ++i) impl_->shares.push_back(impl_->budget->add_share());
  impl_->accept();
  for (auto* loop : impl_->loops) {
    auto started = start_thread([loop] {
      // Kept running while it has no connection.
      auto guard = net::make_work_guard(*loop);
      // A handler that throws must not take the server down with it.
      for (;;) {
        try {
          loop->run();
          return;
        } catch (...) {
        }
      }
    });
    if (!started) return fail(started.error());
    impl_->threads.push_back(std::move(started).value());
  }
  return {};
}

}  // namespace tarvo
