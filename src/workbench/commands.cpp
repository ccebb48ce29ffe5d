#include "shell/command_registry.h"

namespace tarvo {

void register_workbench_commands(CommandTable&) {}

}  // namespace tarvo
