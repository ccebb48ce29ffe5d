/*
 * Routes a call by placement first, then by shape: in place on the caller's thread, on the pool,
 * or on the serial executor. Each route ends in run_handler, which turns failures into answers.
 */
#include "core/dispatcher.h"

#include <exception>

namespace tarvo {

Answer run_handler(const Command& command, const CallArgs& args) {
  try {
    ArgReader reader(command.name, args);
    Answer answer = command.handler(reader);
    // A failed argument read overrides whatever the handler answered, even if the handler never
    // checked for it.
    if (reader.failed()) return reader.error();
    return answer;
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return fail("internal error");
  }
}

bool Dispatcher::dispatch(const std::string& name, CallArgs args, Deliver&& deliver) {
  const Command* command = table_.find(name);
  if (!command) return false;
  dispatch(*command, std::move(args), std::move(deliver));
  return true;
}

void Dispatcher::dispatch(const Command& command, CallArgs args, Deliver&& deliver) {
  if (command.placement == Placement::in_place) return run_in_place(command, args, deliver);
  // Shared, so that a call whose task is refused can still be answered.
  auto reply = std::make_shared<Deliver>(std::move(deliver));
  // The job holds a pointer to the command, so the table must outlive queued work; the arguments
  // are moved in.
  auto job = [command = &command, args = std::move(args), reply] {
    (*reply)(run_handler(*command, args));
    give_back_memory_if_asked();
  };
  Status posted;
  if (command.shape == Shape::async) {
    {
      // The lock keeps two first async calls from each creating a pool.
      std::lock_guard lock(pool_mutex_);
      if (!pool_) pool_ = std::make_unique<ElasticPool>();
    }
    posted = pool_->post(std::move(job));
  } else {
    posted = serial_.post(std::move(job));
  }
  if (!posted) (*reply)(fail("Command " + command.name + " not run: " + posted.error()));
}

}  // namespace tarvo
