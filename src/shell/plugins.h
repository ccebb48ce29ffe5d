// The shell's own "plugin:" commands, checked against the permission table.
// Only the application-version command and the event plugin's listen and
// unlisten are used by the interface; the updater is configured but not
// available on this platform.
#pragma once

#include <atomic>
#include <string>

#include "core/command.h"
#include "shell/app_config.h"

namespace tarvo {

class PluginHost {
 public:
  explicit PluginHost(const AppConfig& config) : config_(config) {}

  static bool is_plugin_command(std::string_view name) { return name.rfind("plugin:", 0) == 0; }

  // Answers a "plugin:" command called from the window `window_label`.
  Answer call(const std::string& name, const CallArgs& args, const std::string& window_label);

 private:
  const AppConfig& config_;
  std::atomic<uint64_t> next_listener_id_{1};
};

}  // namespace tarvo
