/*
 * Reads the JSON configuration text into an AppConfig. Every field read here is required: a
 * missing key or a value of the wrong type throws inside the try block and comes back as a failed
 * Result, so a caller gets a complete configuration or none.
 */
#include "shell/app_config.h"

#include "platform/json.h"

namespace tarvo {

// Declared here without a size, so it is read as a null-terminated string.
extern const char kAppConfigText[];

Result<AppConfig> parse_app_config(const std::string& text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail("app config: " + parsed.error());
  try {
    const Json& root = *parsed;
    AppConfig config;
    config.product_name = root.at("productName").get<std::string>();
    config.version = root.at("version").get<std::string>();
    config.identifier = root.at("identifier").get<std::string>();
    config.package_description = root.at("package").at("description").get<std::string>();
    const Json& window = root.at("window");
    config.window.label = window.at("label").get<std::string>();
    config.window.title = window.at("title").get<std::string>();
    config.window.width = window.at("width").get<int>();
    config.window.height = window.at("height").get<int>();
    config.window.resizable = window.at("resizable").get<bool>();
    config.updater.endpoints = root.at("updater").at("endpoints").get<std::vector<std::string>>();
    config.updater.pubkey = root.at("updater").at("pubkey").get<std::string>();
    const Json& permissions = root.at("permissions");
    config.granted_windows = permissions.at("windows").get<std::vector<std::string>>();
    // Each plugin's command list is flattened into full names: "app" with ["version"] becomes
    // "plugin:app|version". The set drops repeats.
    for (const auto& [plugin, commands] : permissions.at("granted").items()) {
      for (const auto& command : commands) {
        config.granted_plugin_commands.insert("plugin:" + plugin + "|" + command.get<std::string>());
      }
    }
    return config;
  } catch (const std::exception& e) {
    // Names the missing key or mismatched type through the exception's own text; parse errors have
    // already returned above.
    return fail(std::string("app config: ") + e.what());
  }
}

Result<AppConfig> build_app_context() { return parse_app_config(kAppConfigText); }

}  // namespace tarvo
