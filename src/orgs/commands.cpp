#include "shell/command_registry.h"

namespace tarvo {

void register_orgs_commands(CommandTable&) {}

}  // namespace tarvo
