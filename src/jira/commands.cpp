#include "shell/command_registry.h"

namespace tarvo {

void register_jira_commands(CommandTable&) {}

}  // namespace tarvo
