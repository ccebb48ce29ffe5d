// The compiled-in application configuration (appconfig/app.json): identity,
// the window, the updater settings and the permission table of the shell's
// own "plugin:" commands. Built once at start, unchanged afterwards.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tarvo {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_description;
  WindowConfig window;
  UpdaterConfig updater;
  // Full names ("plugin:app|version") that pages of the application may call.
  std::set<std::string> granted_plugin_commands;
  // Window labels the grants apply to.
  std::vector<std::string> granted_windows;
};

// Parses the embedded configuration. A failure stops the program before any
// window opens.
Result<AppConfig> build_app_context();
// Parses a configuration text (the same reader, for tests).
Result<AppConfig> parse_app_config(const std::string& text);

}  // namespace tarvo
