// The organisation, catalogue and sync commands' rows in the command table.
#pragma once

#include "core/command_table.h"

namespace tarvo {

void register_orgs_commands(CommandTable& table);
void register_sync_commands(CommandTable& table);

}  // namespace tarvo
