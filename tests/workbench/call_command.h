// Calls a workbench command the way the dispatcher does (argument reading
// included), without the bridge.
#pragma once

#include <string>

#include "core/dispatcher.h"
#include "workbench/commands.h"

namespace tarvo::testing {

inline Answer call_command(const std::string& name, const Json& args) {
  static const CommandTable table = [] {
    CommandTable t;
    register_workbench_commands(t);
    return t;
  }();
  const Command* command = table.find(name);
  if (!command) return fail("Command " + name + " not found");
  return run_handler(*command, CallArgs{args, false, {}});
}

inline Answer call_command(const std::string& name, const char* json_args) {
  return call_command(name, Json::parse(json_args));
}

}  // namespace tarvo::testing
