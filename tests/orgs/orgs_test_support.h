// Shared by the organisations tests: calling a command of the subsystem's
// table the way the dispatcher does, and guarding tests that need the private
// keyring session.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "orgs/commands.h"

namespace tarvo::testing {

// The command's answer as the bridge sends it: compact JSON of the value, or
// "error: <text>".
inline std::string call_orgs_command(const std::string& name, const std::string& args_json = "{}") {
  static const CommandTable table = [] {
    CommandTable t;
    register_orgs_commands(t);
    return t;
  }();
  const Command* command = table.find(name);
  if (!command) return "error: Command " + name + " not found";
  auto args = parse_call_args(args_json);
  if (!args) return "error: " + args.error();
  ArgReader reader(name, *args);
  Answer answer = command->handler(reader);
  return answer.ok() ? to_compact_json(*answer) : "error: " + answer.error();
}

// Tests that reach the credential store run only inside scripts/with-keyring,
// never against the real user's keyring.
inline bool in_private_keyring() { return std::getenv("TARVO_KEYRING_SESSION") != nullptr; }

}  // namespace tarvo::testing

#define REQUIRE_PRIVATE_KEYRING() \
  if (!::tarvo::testing::in_private_keyring()) FAIL() << "run inside scripts/with-keyring (a private keyring session)"
