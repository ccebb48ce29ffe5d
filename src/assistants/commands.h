// The assistant session commands' rows in the command table.
#pragma once

#include "core/app_services.h"
#include "core/command_table.h"

namespace tarvo {

void register_assistant_commands(CommandTable& table, AppServices& services);

}  // namespace tarvo
