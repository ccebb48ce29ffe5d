// The Jira commands' rows in the command table.
#pragma once

#include "core/command_table.h"

namespace tarvo {

void register_jira_commands(CommandTable& table);

}  // namespace tarvo
