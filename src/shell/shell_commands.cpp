// The shell's own commands. Three have their wrapper as their whole behaviour:
// they read nothing and answer null at once (the cancel commands stop nothing,
// and no folder dialog exists). One tells the page the platform origin chosen
// at start.
#include "shell/command_registry.h"

namespace tarvo {

void register_shell_commands(CommandTable& table, const AppServices& services) {
  const Handler answer_null_at_once = [](ArgReader&) -> Answer { return Json(nullptr); };
  table.add("cancel_test_run", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("cancel_build_check", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("select_project_directory", Shape::sync, answer_null_at_once, Placement::in_place);
  // Null when no origin was chosen: the page keeps its own.
  table.add("get_platform_url", Shape::inline_,
            [url = services.platform_url](ArgReader&) -> Answer { return url.empty() ? Json(nullptr) : Json(url); });
}

}  // namespace tarvo
