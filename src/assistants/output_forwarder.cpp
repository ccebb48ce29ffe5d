#include "assistants/output_forwarder.h"

#include <string>
#include <vector>

#include "platform/text_room.h"

namespace tarvo {

namespace {

// What one batch may hold besides its first line: the lines the forwarder
// holds while the listeners catch up add to the channel's own.
constexpr size_t kBatchBytes = 1 << 20;

}  // namespace

void forward_assistant_output(EventSink& events, OutputReceiver receiver) {
  // Everything waiting is taken and emitted at once, as one text: one
  // wake-up of this thread and of each listener per batch instead of per line.
  std::vector<AssistantOutputLine> batch;
  const auto weight = [](const AssistantOutputLine& output) { return output.line.size() + 1; };
  while (receiver.recv_batch(batch, kBatchBytes, weight)) {
    size_t size = 0;
    for (const auto& output : batch) size += output.line.size() + 72;  // the line, its stream and the event around them
    std::string lines;
    reserve_text(lines, size);
    for (auto& output : batch) {
      append_assistant_output_event_line(lines, output);
      std::string().swap(output.line);  // a long line is held once, not twice
    }
    const size_t count = batch.size();
    batch.clear();
    events.emit_lines(std::move(lines), count);
  }
}

}  // namespace tarvo
