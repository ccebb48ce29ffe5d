/*
 * Builds one table by handing it to each subsystem's register function in turn; the shell and
 * assistant rows also receive the services, the others only the table.
 */
#include "shell/command_registry.h"

#include "assistants/commands.h"
#include "jira/commands.h"
#include "orgs/commands.h"
#include "workbench/commands.h"

namespace tarvo {

CommandTable build_command_table(AppServices& services) {
  CommandTable table;
  register_shell_commands(table, services);
  register_orgs_commands(table);
  register_sync_commands(table);
  register_jira_commands(table);
  register_workbench_commands(table);
  register_assistant_commands(table, services);
  return table;
}

}  // namespace tarvo
