/*
 * Looks a command up by name and queues a job that runs its handler and delivers the answer on the
 * executor's thread, turning exceptions into failed answers.
 */
#include "shell/dispatcher.h"

#include <exception>

namespace tarvo {

Answer run_handler(const Command& command, const CallArgs& args) {
  try {
    ArgReader reader(command.name, args);
    Answer answer = command.handler(reader);
    // A reader failure replaces whatever the handler returned, so no answer built from badly read
    // arguments goes out.
    if (reader.failed()) return reader.error();
    return answer;
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return fail("internal error");
  }
}

bool Dispatcher::dispatch(const std::string& name, CallArgs args, Deliver deliver) {
  const Command* command = table_.find(name);
  // For an unknown name deliver is never called; false is the only signal.
  if (!command) return false;
  auto job = [command, args = std::move(args), deliver = std::move(deliver)] {
    deliver(run_handler(*command, args));
  };
  if (command->shape == Shape::async) {
    {
      std::lock_guard lock(pool_mutex_);
      if (!pool_) pool_ = std::make_unique<ElasticPool>();
    }
    pool_->post(std::move(job));
  } else {
    serial_.post(std::move(job));
  }
  return true;
}

}  // namespace tarvo
