// Runs calls of the command table on the right executor and answers each call
// exactly once through its delivery function, on whichever thread finished it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/executors.h"
#include "core/give_back_memory.h"

namespace tarvo {

using Deliver = std::function<void(Answer)>;

// Runs one handler, turning any exception that escapes it into an error answer.
Answer run_handler(const Command& command, const CallArgs& args);

class Dispatcher {
 public:
  explicit Dispatcher(const CommandTable& table) : table_(table) {}

  // False when `name` is not in the table: nothing ran, nothing was answered
  // and `deliver` is left as it was (the caller answers "Command <name> not
  // found" through it). A call that cannot get a thread is answered with an
  // error text.
  bool dispatch(const std::string& name, CallArgs args, Deliver&& deliver);

  // The same in two steps, for a caller that answers in-place commands
  // itself: the command called `name` (nullptr when none), then its call.
  const Command* find(std::string_view name) const { return table_.find(name); }
  void dispatch(const Command& command, CallArgs args, Deliver&& deliver);
  // Runs an in-place command on this thread and hands its answer to
  // `deliver` before it returns: such a call needs no delivery function.
  template <class Receiver>
  void run_in_place(const Command& command, const CallArgs& args, Receiver&& deliver) {
    deliver(run_handler(command, args));
    give_back_memory_if_asked();
  }

 private:
  const CommandTable& table_;
  SerialExecutor serial_;
  // Created by the first async call.
  std::unique_ptr<ElasticPool> pool_;
  std::mutex pool_mutex_;
};

}  // namespace tarvo
