// The output of one assistant session: each line the Claude Code tool writes
// becomes an AssistantOutputLine, travels through the session's bounded
// channel (from the two stream readers to the forwarder) and reaches the
// interface as the "assistant-output" event.
#pragma once

#include <cstddef>
#include <string>

#include "assistants/output_channel.h"
#include "platform/json_fields.h"

namespace tarvo {

struct AssistantOutputLine {
  std::string line;    // without its line end
  std::string stream;  // "stdout" or "stderr"
};

// {"line":…,"stream":…}, fields in that order.
inline const JsonFields<AssistantOutputLine>& json_fields_for(const AssistantOutputLine*) {
  static const JsonFields<AssistantOutputLine> fields("AssistantOutputLine", {
      json_field("line", &AssistantOutputLine::line),
      json_field("stream", &AssistantOutputLine::stream),
  });
  return fields;
}

inline constexpr const char* kAssistantOutputEvent = "assistant-output";

// Appends the event line of `output`: the same bytes as
// event_line(kAssistantOutputEvent, json_write(output)), without building a value.
inline void append_assistant_output_event_line(std::string& out, const AssistantOutputLine& output) {
  out += "{\"event\":\"assistant-output\",\"payload\":{\"line\":";
  append_json_string(out, output.line);
  out += ",\"stream\":";
  append_json_string(out, output.stream);
  out += "}}\n";
}

// Room for this many lines; beyond it the readers wait (and so does the tool).
inline constexpr size_t kSessionOutputCapacity = 256;

using OutputSender = ChannelSender<AssistantOutputLine>;
using OutputReceiver = ChannelReceiver<AssistantOutputLine>;

inline std::pair<OutputSender, OutputReceiver> make_session_output_channel() {
  return make_channel<AssistantOutputLine>(kSessionOutputCapacity);
}

}  // namespace tarvo
