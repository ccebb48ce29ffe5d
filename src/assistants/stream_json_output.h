// Reading the Claude Code tool's streaming output (`--output-format
// stream-json --verbose --include-partial-messages`): one JSON event per line,
// turned into the lines a person reads.
//  - assistant text, as it streams, one line per line of text;
//  - each tool use as one line: "→ <tool>: <its main argument>";
//  - API errors, retries and a failed result on the error stream.
// Lines that are not JSON events are passed on unchanged. Events about the
// session itself (start, status, usage) show nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct ReadableLine {
  std::string text;
  bool error = false;  // true: belongs on the error stream
};

// One reader per tool run, fed its standard output line by line.
class StreamJsonReader {
 public:
  // Appends the readable lines of one output line to `out`.
  void read(std::string_view line, std::vector<ReadableLine>& out);
  // At the end of the stream: a last line of text that had no line end.
  void finish(std::vector<ReadableLine>& out);
  // True once the tool reported that its run failed.
  bool failed() const { return failed_; }

 private:
  void add_text(std::string_view text, std::vector<ReadableLine>& out);
  void flush_text(std::vector<ReadableLine>& out);

  std::string pending_;      // streamed text whose line has not ended yet
  bool streamed_ = false;    // text came as partial events: whole messages repeat it
  bool error_shown_ = false;
  bool failed_ = false;
};

}  // namespace tarvo
