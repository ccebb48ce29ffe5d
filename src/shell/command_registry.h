// The complete table of the program's commands: every subsystem's rows.
#pragma once

#include "core/app_services.h"
#include "core/command_table.h"

namespace tarvo {

void register_shell_commands(CommandTable& table, const AppServices& services);

CommandTable build_command_table(AppServices& services);

}  // namespace tarvo
