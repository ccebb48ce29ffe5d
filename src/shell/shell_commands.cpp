// The commands whose whole behaviour is their wrapper: they read nothing and
// answer null at once. The cancel commands stop nothing, and no folder dialog
// exists.
#include "shell/command_registry.h"

namespace tarvo {

void register_shell_commands(CommandTable& table) {
  const Handler answer_null_at_once = [](ArgReader&) -> Answer { return Json(nullptr); };
  table.add("cancel_test_run", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("cancel_build_check", Shape::sync, answer_null_at_once, Placement::in_place);
  table.add("select_project_directory", Shape::sync, answer_null_at_once, Placement::in_place);
}

}  // namespace tarvo
