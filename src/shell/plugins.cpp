/*
 * Answers plugin commands in two steps: the window and the command name must both be granted in
 * the configuration, then the name selects the answer. An ungranted updater call therefore gets
 * the ACL text, not the updater's.
 */
#include "shell/plugins.h"

#include <algorithm>

namespace tarvo {

Answer PluginHost::call(const std::string& name, const CallArgs& args, const std::string& window_label) {
  const auto& windows = config_.granted_windows;
  const bool window_granted = std::find(windows.begin(), windows.end(), window_label) != windows.end();
  if (!window_granted || !config_.granted_plugin_commands.count(name)) {
    return fail("Command " + name + " not allowed by ACL");
  }
  if (name == "plugin:app|version") return Json(config_.version);
  if (name == "plugin:app|name") return Json(config_.product_name);
  if (name == "plugin:app|identifier") return Json(config_.identifier);
  if (name == "plugin:event|listen") {
    // Events reach the page over /events; the id lets the page unlisten.
    ArgReader reader(name, args);
    // Read for its check alone; the value is dropped.
    reader.text("event");
    if (reader.failed()) return reader.error();
    // The atomic counter gives concurrent callers different ids, starting at 1.
    return Json(next_listener_id_.fetch_add(1));
  }
  // No listener is recorded here, so the arguments are not read.
  if (name == "plugin:event|unlisten") return Json(nullptr);
  if (name.rfind("plugin:updater|", 0) == 0) {
    return fail("The updater is not available on this platform");
  }
  return fail("Command " + name + " is not available on this platform");
}

}  // namespace tarvo
