#include "shell/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "core/dispatcher.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/random_name.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/bridge_server.h"
#include "shell/command_registry.h"
#include "shell/platform_url.h"
#include "shell/plugins.h"
#include "shell/window/window_gtk.h"

namespace tarvo {
namespace {

// Fixed so that the interface's browser storage (kept per origin) survives restarts.
constexpr uint16_t kDefaultPort = 47480;

struct Options {
  bool serve = false;
  std::optional<uint16_t> port;
  std::optional<std::string> platform_url;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return std::nullopt;
      options.port = static_cast<uint16_t>(value);
    } else if (arg == "--platform-url" && i + 1 < argc) {
      options.platform_url = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

int stop(const std::string& message) {
  std::fprintf(stderr, "error while running tarvo-dev application: %s\n", message.c_str());
  return 101;
}

}  // namespace

int app_main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: tarvo-dev [--serve] [--port N] [--platform-url URL]\n");
    return 2;
  }
  std::string platform_url;
  {
    const char* from_env = std::getenv("TARVO_PLATFORM_URL");
    // The option wins over the environment; an empty variable counts as unset.
    std::optional<std::string> chosen = options->platform_url;
    if (!chosen && from_env && *from_env) chosen = from_env;
    if (chosen) {
      auto origin = platform_origin(*chosen);
      if (!origin) {
        std::fprintf(stderr, "tarvo-dev: %s\n", origin.error().c_str());
        return 2;
      }
      platform_url = *origin;
    }
  }

  // Before anything else: libraries may have started threads of their own
  // before main, and a signal may land on any of them.
  prepare_program_process();

  auto config = build_app_context();
  if (!config) return stop(config.error());

  const bool windowed = !options->serve && display_available();
  if (windowed) {
    if (auto opened = init_window_system(); !opened) return stop(opened.error());
  }

  const auto drawn_key = random_secret_hex(32);
  if (!drawn_key) return stop("no random source for the bridge key");
  const std::string key = *drawn_key;

  EventHub events;
  AppServices services{events, platform_url};
  const CommandTable table = build_command_table(services);
  Dispatcher dispatcher(table);
  PluginHost plugins(*config);
  Bridge bridge(dispatcher, plugins, embedded_assets(), key);
  BridgeServer server(bridge, events);

  auto port = server.listen(options->port.value_or(kDefaultPort));
  if (!port && !options->port) port = server.listen(0);
  if (!port) return stop(port.error());
  bridge.set_port(*port);
  // One I/O thread per core: requests are short, so more clients spread over
  // all of them rather than queue behind two.
  if (auto started = server.start(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 64u)));
      !started.ok()) {
    return stop(started.error());
  }

  // A desktop session keeps a program's standard output in its journal, where
  // others may read it: the window gets the key by its injected script, so
  // only serve mode prints it.
  if (windowed) {
    std::printf("Tarvo Dev listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(*port));
  } else {
    std::printf("Tarvo Dev listening on http://127.0.0.1:%u/#key=%s\n", static_cast<unsigned>(*port),
                key.c_str());
  }
  std::fflush(stdout);

  if (windowed) {
    run_window(WindowSettings{config->window.title, config->window.width, config->window.height,
                              config->window.resizable, config->identifier,
                              "http://127.0.0.1:" + std::to_string(*port), key});
    // Closing the window ends the process, abandoning whatever still runs
    // but the session tools, which end with it.
    end_program_now();
  }

  // Running commands are abandoned with the process, as when the window closes.
  wait_for_end_signal();
}

}  // namespace tarvo
