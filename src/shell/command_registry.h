// Where each subsystem adds its rows to the command table. Every subsystem
// defines its own register function next to its bodies (src/<subsystem>/commands.cpp).
#pragma once

#include "shell/command_table.h"
#include "shell/events.h"

namespace tarvo {

// What commands may reach of the running application besides their arguments.
struct AppServices {
  EventSink& events;
};

void register_shell_commands(CommandTable& table);
void register_orgs_commands(CommandTable& table);
void register_sync_commands(CommandTable& table);
void register_jira_commands(CommandTable& table);
void register_workbench_commands(CommandTable& table);
void register_assistant_commands(CommandTable& table, AppServices& services);

// The complete table of the program's own commands.
CommandTable build_command_table(AppServices& services);

}  // namespace tarvo
