// The fake server as a program of its own, for the end-to-end harness.
// Routes come from profiles and from the control API under /__fake/.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "fakes/fake_http_server.h"
#include "fakes/profiles.h"

using tarvo::testing::FakeHttpServer;
using tarvo::testing::FakeResponse;
using tarvo::testing::RecordedRequest;
using Json = nlohmann::json;

namespace {

std::string base64_decode(const std::string& text) {
  // Decoding yields 3 bytes for every 4 characters; the extra 3 leave room beyond the rounded-down
  // quotient.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // Text that is not valid base64 gives an empty result, the same as empty text.
  if (n < 0) return {};
  size_t length = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding bytes as output.
  if (!text.empty() && text.back() == '=') --length;
  // For "QQ==" n is 3, and the two padding signs bring the length down to 1, which leaves "A".
  if (text.size() > 1 && text[text.size() - 2] == '=') --length;
  out.resize(length);
  return out;
}

FakeResponse json_answer(int status, const Json& body) {
  return FakeResponse{status, body.dump(), {{"Content-Type", "application/json"}}};
}

// Builds an answer from a JSON spec, with defaults for absent keys. A value of the wrong type
// throws, which the /__fake/routes handler turns into a 400.
FakeResponse response_from(const Json& spec) {
  FakeResponse response;
  response.status = spec.value("status", 200);
  if (spec.contains("headers")) {
    for (const auto& [name, value] : spec["headers"].items()) response.headers.emplace_back(name, value.get<std::string>());
  }
  if (spec.contains("body")) {
    // A JSON string is sent as its bare text and any other value as its JSON form: "hi" goes out
    // as hi without quotes. If several sources are given, body wins over body_base64, and that
    // over body_file.
    response.body = spec["body"].is_string() ? spec["body"].get<std::string>() : spec["body"].dump();
  } else if (spec.contains("body_base64")) {
    response.body = base64_decode(spec["body_base64"].get<std::string>());
  } else if (spec.contains("body_file")) {
    std::ifstream in(spec["body_file"].get<std::string>(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    response.body = content.str();
  }
  // Served without a copy per request: a route may answer megabytes, many times.
  if (!response.body.empty()) response.shared_body = std::make_shared<const std::string>(std::move(response.body));
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  response.body.clear();
  response.delay_ms = spec.value("delay_ms", 0);
  response.silent = spec.value("silent", false);
  return response;
}

// Replaces all routes with those of the profiles, applied in order, and then adds control routes,
// which therefore win over a profile's exact route for the same method and path. Each name must
// exist, since at() throws otherwise; main checks them while it reads the arguments. The handlers
// hold the server by reference.
void install(FakeHttpServer& server, const std::vector<std::string>& profiles) {
  server.clear_routes();
  for (const auto& name : profiles) tarvo::testing::fake_profiles().at(name)(server);

  server.route("POST", "/__fake/routes", [&server](const RecordedRequest& request) {
    try {
      const Json spec = Json::parse(request.body);
      // The whole spec is read before a route is set, so a bad one changes no routes.
      const FakeResponse response = response_from(spec);
      const std::string method = spec.at("method").get<std::string>();
      const std::string path = spec.at("path").get<std::string>();
      if (spec.value("prefix", false)) {
        // A handler may add routes here because the server does not hold its lock while a handler
        // runs.
        server.route_prefix(method, path, [response](const RecordedRequest&) { return response; });
      } else {
        server.route(method, path, response);
      }
      return json_answer(200, Json{{"ok", true}});
    } catch (const std::exception& e) {
      return json_answer(400, Json{{"error", e.what()}});
    }
  });
  server.route("GET", "/__fake/requests", [&server](const RecordedRequest&) {
    Json list = Json::array();
    for (const auto& seen : server.requests()) {
      // Control calls are recorded like any others, this one included, and are left out of the
      // list.
      if (seen.path.rfind("/__fake/", 0) == 0) continue;
      list.push_back(Json{{"method", seen.method}, {"path", seen.path}, {"query", seen.query},
                          {"headers", seen.headers}, {"body", seen.body}});
    }
    // Recorded data may hold bytes that are not UTF-8. By default dump would throw on them;
    // replace substitutes a replacement character.
    return FakeResponse{200, list.dump(-1, ' ', false, Json::error_handler_t::replace),
                        {{"Content-Type", "application/json"}}};
  });
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string cors_origin;
  std::vector<std::string> profiles;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<uint16_t>(std::stoi(argv[++i]));
    } else if (arg == "--cors-origin" && i + 1 < argc) {
      cors_origin = argv[++i];
    } else if (arg == "--profile" && i + 1 < argc) {
      profiles.push_back(argv[++i]);
      if (!tarvo::testing::fake_profiles().count(profiles.back())) {
        std::fprintf(stderr, "unknown profile: %s\n", profiles.back().c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: fake-http-server [--port N] [--cors-origin O] [--profile NAME]...\n");
      return 2;
    }
  }

  // Blocked before the server starts its threads, because new threads inherit the mask. Otherwise
  // a signal could reach one of them and end the process at once instead of waking sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Declared after profiles, which a handler holds by reference, so the server and its threads are
  // gone before that list is destroyed.
  FakeHttpServer server(port);
  if (!cors_origin.empty()) server.set_cors_origin(cors_origin);
  install(server, profiles);
  server.route("POST", "/__fake/reset", [&server, &profiles](const RecordedRequest&) {
    server.clear_requests();
    install(server, profiles);
    return FakeResponse{200, "{\"ok\":true}", {{"Content-Type", "application/json"}}};
  });

  std::printf("fake listening on %s\n", server.base_url().c_str());
  // Output to a pipe is buffered, so without the flush a parent process would not see the address,
  // which it needs when the port was left at 0.
  std::fflush(stdout);
  int signal_number = 0;
  // Blocks until SIGINT or SIGTERM arrives; returning then runs the server's destructor, which
  // joins its threads.
  sigwait(&stop_signals, &signal_number);
  return 0;
}
