#include "assistants/output_forwarder.h"

namespace tarvo {

void forward_assistant_output(EventSink& events, OutputReceiver receiver) {
  while (auto output = receiver.recv()) events.emit(kAssistantOutputEvent, to_json(*output));
}

}  // namespace tarvo
