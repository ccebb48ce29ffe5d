// Runs calls of the command table on the right executor and answers each call
// exactly once through its delivery function, on whichever thread finished it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/command_table.h"
#include "core/executors.h"

namespace tarvo {

using Deliver = std::function<void(Answer)>;

class Dispatcher {
 public:
  explicit Dispatcher(const CommandTable& table) : table_(table) {}

  // False when `name` is not in the table: nothing ran, nothing was answered
  // and `deliver` is left as it was (the caller answers "Command <name> not
  // found" through it). A call that cannot get a thread is answered with an
  // error text.
  bool dispatch(const std::string& name, CallArgs args, Deliver&& deliver);

 private:
  const CommandTable& table_;
  SerialExecutor serial_;
  // Created by the first async call.
  std::unique_ptr<ElasticPool> pool_;
  std::mutex pool_mutex_;
};

// Runs one handler, turning any exception that escapes it into an error answer.
Answer run_handler(const Command& command, const CallArgs& args);

}  // namespace tarvo
