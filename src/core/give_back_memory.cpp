/*
 * Returns freed memory to the system, with a per-thread flag carrying the request from the
 * destructor to the call made after the answer.
 */
#include "core/give_back_memory.h"

#include "platform/free_memory.h"

namespace tarvo {
namespace {

thread_local bool asked = false;

}  // namespace

GiveBackMemory::~GiveBackMemory() {
  if (when_ == When::now_and_once_answered) return_free_memory_to_system();
  asked = true;
}

void give_back_memory_if_asked() {
  if (!asked) return;
  asked = false;
  return_free_memory_to_system();
}

}  // namespace tarvo
