#include "shell/bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarvo {
namespace {

BridgeResponse plain(int status, std::string text) {
  return BridgeResponse{status, "text/plain; charset=utf-8", std::move(text)};
}

// Every request passes here twice: two scans for one byte each (memchr)
// cost less than one loop that looks for either.
std::string_view path_of(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

// The media type before any parameter, blanks ignored, in any case; read in
// place, as every call passes here.
bool is_json_content_type(std::string_view content_type) {
  constexpr std::string_view json = "application/json";
  // As the page sends it.
  if (content_type == json) return true;
  size_t matched = 0;
  for (char c : content_type.substr(0, content_type.find(';'))) {
    if (c == ' ' || c == '\t') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (matched == json.size() || c != json[matched]) return false;
    ++matched;
  }
  return matched == json.size();
}

// Compares in a time that does not depend on where the texts differ, a word
// at a time: every call passes here, and a byte at a time cost ten times more.
bool same_bytes_in_constant_time(const char* a, const char* b, size_t size) {
  uint64_t differ = 0;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    differ |= x ^ y;
    // Keeps the compiler from leaving the loop at the first difference.
    asm volatile("" : "+r"(differ));
  }
  for (; at < size; ++at) {
    differ |= static_cast<unsigned char>(a[at] ^ b[at]);
    asm volatile("" : "+r"(differ));
  }
  return differ == 0;
}

}  // namespace

BridgeResponse answer_response(const Answer& answer) {
  BridgeResponse response;
  response.content_type = "application/json";
  if (answer.ok()) {
    response.status = 200;
    // Many commands answer only that they are done.
    if (auto written = written_answer_text(answer.value())) {
      response.body.assign(*written);
    } else {
      response.body = answer.value().is_null() ? "null" : to_compact_json(answer.value());
    }
  } else {
    response.status = 400;
    response.body = to_compact_json(Json(answer.error()));
  }
  response.no_store = true;
  return response;
}

BridgeResponse answer_response(Answer&& answer) {
  // A written answer can be megabytes: its text becomes the body as it is.
  if (answer.ok()) {
    if (auto written = take_written_answer_text(answer.value())) {
      BridgeResponse response{200, "application/json", std::move(*written), true};
      return response;
    }
  }
  return answer_response(std::as_const(answer));
}

Bridge::Bridge(Dispatcher& dispatcher, PluginHost& plugins, const AssetSource& assets, std::string key)
    : dispatcher_(dispatcher), plugins_(plugins), assets_(assets), expected_authorization_("Bearer " + key) {
  set_port(0);
}

void Bridge::set_port(uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  allowed_hosts_[0] = "127.0.0.1" + suffix;
  allowed_hosts_[1] = "localhost" + suffix;
  allowed_origins_[0] = "http://" + allowed_hosts_[0];
  allowed_origins_[1] = "http://" + allowed_hosts_[1];
}

bool Bridge::host_allowed(const std::string& host) const {
  return host == allowed_hosts_[0] || host == allowed_hosts_[1];
}

bool Bridge::origin_allowed(const std::optional<std::string>& origin) const {
  if (!origin) return true;
  return *origin == allowed_origins_[0] || *origin == allowed_origins_[1];
}

bool Bridge::key_matches(const std::string& authorization) const {
  const std::string& expected = expected_authorization_;
  return authorization.size() == expected.size() &&
         same_bytes_in_constant_time(authorization.data(), expected.data(), expected.size());
}

std::variant<BridgeResponse, Bridge::Admitted> Bridge::judge_head(const BridgeRequest& head) const {
  // A page on another host name could reach this server through DNS rebinding.
  if (head.repeated_host_or_origin || !host_allowed(head.host)) return plain(403, "Forbidden");
  // A browser says where a request comes from: a page of another origin on
  // this machine ("same-site" here is another port) or elsewhere learns
  // nothing, not even that the program runs or which build it serves.
  if (head.fetch_site == "cross-site" || head.fetch_site == "same-site") return plain(403, "Forbidden");
  const std::string_view path = path_of(head.target);
  const bool ipc = path.starts_with("/ipc/");
  const bool events = path == "/events";
  if (ipc || events) {
    if (!origin_allowed(head.origin)) return plain(403, "Forbidden");
    if (!key_matches(head.authorization)) return plain(401, "Unauthorized");
    if (head.method != (events ? "GET" : "POST")) return plain(405, "Method Not Allowed");
    return Admitted(events);
  }
  if (head.method != "GET" && head.method != "HEAD") return plain(405, "Method Not Allowed");
  auto asset = serve_asset(assets_, path);
  if (!asset) return plain(404, "Not Found");
  return BridgeResponse{200, asset->mime_type, std::move(asset->bytes)};
}

std::optional<BridgeResponse> Bridge::answer_head(const BridgeRequest& head) const {
  auto verdict = judge_head(head);
  if (auto* answer = std::get_if<BridgeResponse>(&verdict)) return std::move(*answer);
  return std::nullopt;
}

Bridge::Route Bridge::handle(BridgeRequest&& request, std::function<void(BridgeResponse)> done) {
  auto verdict = judge_head(request);
  if (auto* answer = std::get_if<BridgeResponse>(&verdict)) {
    done(std::move(*answer));
    return Route::answered;
  }
  return handle(std::move(request), std::get<Admitted>(verdict), std::move(done));
}

Bridge::Route Bridge::handle(BridgeRequest&& request, Admitted admitted, std::function<void(BridgeResponse)> done) {
  if (admitted.events()) return Route::event_stream;
  const std::string name = percent_decode(path_of(request.target).substr(5));
  handle_ipc(std::move(request), name, std::move(done));
  return Route::answered;
}

void Bridge::handle_ipc(BridgeRequest&& request, const std::string& name, std::function<void(BridgeResponse)> done) {
  if (request.body.size() <= kParseInPlaceLimit) return call(request, name, std::move(done));
  auto parse = [this, request = std::move(request), name, done]() { call(request, name, done); };
  if (auto posted = parsers_.post(std::move(parse)); !posted) {
    done(answer_response(fail("Command " + name + " not run: " + posted.error())));
  }
}

void Bridge::call(const BridgeRequest& request, const std::string& name, std::function<void(BridgeResponse)> done) {
  CallArgs args;
  const bool json = is_json_content_type(request.content_type) ||
                    (request.content_type.empty() && request.body.empty());
  if (json) {
    // "{}" is what the page sends for a call without arguments: read as
    // the arguments of a call that gives none, with no parse.
    if (!request.body.empty() && request.body != "{}") {
      auto parsed = parse_call_args(request.body);
      if (!parsed) {
        done(answer_response(fail("invalid JSON arguments: " + parsed.error())));
        return;
      }
      args = std::move(parsed).value();
    }
  } else {
    args.bytes_payload = true;
    args.value = Json(nullptr);
  }

  if (PluginHost::is_plugin_command(name)) {
    done(answer_response(plugins_.call(name, args, "main")));
    return;
  }
  const Command* command = dispatcher_.find(name);
  if (!command) {
    done(answer_response(fail("Command " + name + " not found")));
    return;
  }
  if (command->placement == Placement::in_place) {
    dispatcher_.run_in_place(*command, args, [&done](const Answer& answer) { done(answer_response(answer)); });
    return;
  }
  dispatcher_.dispatch(*command, std::move(args),
                       [done = std::move(done)](Answer answer) { done(answer_response(std::move(answer))); });
}

}  // namespace tarvo
