// What commands may reach of the running application besides their arguments.
#pragma once

#include <string>

#include "core/events.h"

namespace tarvo {

struct AppServices {
  EventSink& events;
  // The skills platform's origin chosen at start; empty for the interface's own default.
  std::string platform_url = {};
};

}  // namespace tarvo
