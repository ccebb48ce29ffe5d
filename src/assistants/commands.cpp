#include "shell/command_registry.h"

namespace tarvo {

void register_assistant_commands(CommandTable&, AppServices&) {}

}  // namespace tarvo
