#include "core/give_back_memory.h"

#include <malloc.h>

namespace tarvo {
namespace {

thread_local bool asked = false;

}  // namespace

GiveBackMemory::~GiveBackMemory() {
  ::malloc_trim(0);
  asked = true;
}

void give_back_memory_if_asked() {
  if (!asked) return;
  asked = false;
  ::malloc_trim(0);
}

}  // namespace tarvo
