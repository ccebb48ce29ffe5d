// What commands may reach of the running application besides their arguments.
#pragma once

#include "core/events.h"

namespace tarvo {

struct AppServices {
  EventSink& events;
};

}  // namespace tarvo
