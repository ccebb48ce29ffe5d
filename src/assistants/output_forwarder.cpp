#include "assistants/output_forwarder.h"

#include <string>
#include <vector>

namespace tarvo {

namespace {

// What one batch may hold besides its first line: the lines the forwarder
// holds while the listeners catch up add to the channel's own.
constexpr size_t kBatchBytes = 1 << 20;

}  // namespace

void forward_assistant_output(EventSink& events, OutputReceiver receiver) {
  // Everything waiting is taken and emitted at once: one wake-up of this
  // thread and of each listener per batch instead of per line.
  std::vector<AssistantOutputLine> batch;
  const auto weight = [](const AssistantOutputLine& output) { return output.line.size() + 1; };
  while (receiver.recv_batch(batch, kBatchBytes, weight)) {
    std::vector<std::string> lines;
    lines.reserve(batch.size());
    for (auto& output : batch) {
      lines.push_back(assistant_output_event_line(output));
      std::string().swap(output.line);  // a long line is held once, not twice
    }
    batch.clear();
    events.emit_lines(std::move(lines));
  }
}

}  // namespace tarvo
