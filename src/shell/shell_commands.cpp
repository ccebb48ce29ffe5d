// The shell's own command: it tells the page the platform origin chosen at start.
#include "shell/command_registry.h"

namespace tarvo {

void register_shell_commands(CommandTable& table, const AppServices& services) {
  // Null when no origin was chosen: the page keeps its own.
  table.add("get_platform_url", Shape::sync,
            [url = services.platform_url](ArgReader&) -> Answer { return url.empty() ? Json(nullptr) : Json(url); });
}

}  // namespace tarvo
