// The forwarder of a session: emits every line taken from the session's
// channel as the "assistant-output" event, in channel order, until the
// channel ends. Emitting never blocks (a slow listener is cut off by the
// event hub), so the forwarder keeps the channel moving.
#pragma once

#include "assistants/session_output.h"
#include "shell/events.h"

namespace tarvo {

// Runs until every sender is gone and the channel is drained.
void forward_assistant_output(EventSink& events, OutputReceiver receiver);

}  // namespace tarvo
