// The forwarder of a session: emits every line taken from the session's
// channel as the "assistant-output" event, in channel order, until the
// channel ends. An emit waits for listeners that keep reading, so the channel
// fills and the tool's own writes wait on its pipe; a listener that stops
// reading is cut off by the event hub after its patience, and the tool goes on.
#pragma once

#include "assistants/session_output.h"
#include "core/events.h"

namespace tarvo {

// Runs until every sender is gone and the channel is drained.
void forward_assistant_output(EventSink& events, OutputReceiver receiver);

}  // namespace tarvo
