// The organisations subsystem's rows of the command table: argument reading and
// the call of each body, nothing more. The bodies live beside this file.
#include "orgs/sync_state.h"
#include "shell/command_registry.h"

namespace tarvo {

void register_orgs_commands(CommandTable& table) {
  table.add("get_sync_state", Shape::sync, [](ArgReader& args) -> Answer {
    const std::string slug = args.text("slug");
    if (args.failed()) return args.error();
    return org_sync_state_json(get_sync_state(slug));
  });
}

}  // namespace tarvo
