// The tool's event stream read into lines, from output captured from the real
// CLI (2.1.351) against a stand-in of its model API: a streamed answer, a turn
// with a tool use, and a refused key.
#include "assistants/stream_json_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

const std::string kFixtures = std::string(TARVO_SOURCE_DIR) + "/tests/assistants/fixtures/";

struct Read {
  std::vector<std::string> out;
  std::vector<std::string> err;
  bool failed = false;
};

Read read_lines(const std::vector<std::string>& lines) {
  StreamJsonReader reader;
  std::vector<ReadableLine> readable;
  for (const auto& line : lines) reader.read(line, readable);
  reader.finish(readable);
  Read result;
  for (auto& line : readable) (line.error ? result.err : result.out).push_back(line.text);
  result.failed = reader.failed();
  return result;
}

std::vector<std::string> fixture(const std::string& name) {
  std::ifstream file(kFixtures + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

TEST(StreamJsonOutput, CapturedRunsReadAsAPersonWouldSeeThem) {
  const struct {
    const char* file;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool failed;
  } cases[] = {
      {"stream-json-ok.jsonl", {"Primera línea", "segunda línea", "fin"}, {}, false},
      {"stream-json-tool.jsonl",
       {"Voy a mirar.", "→ Bash: ls -la", "Primera línea", "segunda línea", "fin"},
       {},
       false},
      {"stream-json-401.jsonl", {}, {"Invalid API key · Fix external API key"}, true},
  };
  for (const auto& c : cases) {
    const auto lines = fixture(c.file);
    ASSERT_FALSE(lines.empty()) << c.file;
    const auto read = read_lines(lines);
    EXPECT_EQ(read.out, c.out) << c.file;
    EXPECT_EQ(read.err, c.err) << c.file;
    EXPECT_EQ(read.failed, c.failed) << c.file;
  }
}

TEST(StreamJsonOutput, TextShowsLineByLineAsItStreams) {
  // Each line is given as soon as its end arrives, not at the end of the message.
  StreamJsonReader reader;
  std::vector<ReadableLine> readable;
  const auto delta = [](const std::string& text) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
           text + R"("}}})";
  };
  reader.read(delta("uno\\ndo"), readable);
  ASSERT_EQ(readable.size(), 1u);
  EXPECT_EQ(readable[0].text, "uno");
  reader.read(delta("s"), readable);
  EXPECT_EQ(readable.size(), 1u);
  reader.read(R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})", readable);
  ASSERT_EQ(readable.size(), 2u);
  EXPECT_EQ(readable[1].text, "dos");
}

TEST(StreamJsonOutput, ToolUsesErrorsAndForeignLines) {
  const struct {
    std::string line;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool failed;
  } cases[] = {
      // A tool use names its main argument; a command of many lines shows its first.
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":{"file_path":"src/a.ts","old_string":"x"}}]}})",
       {"→ Edit: src/a.ts"}, {}, false},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"make\nmake test"}}]}})",
       {"→ Bash: make …"}, {}, false},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":[]}}]}})",
       {"→ TodoWrite"}, {}, false},
      // Without partial events, whole messages carry the text.
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"a\nb"}]}})", {"a", "b"}, {}, false},
      {R"({"type":"system","subtype":"api_retry","attempt":2,"max_retries":10,"error_status":529,"error":"overloaded"})",
       {}, {"Error de la API 529 (overloaded), reintento 2/10"}, false},
      {R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["se acabó"]})", {},
       {"se acabó"}, true},
      {R"({"type":"result","subtype":"success","is_error":false,"result":"hecho"})", {}, {}, false},
      {R"({"type":"system","subtype":"init","cwd":"/p"})", {}, {}, false},
      // Not an event: shown as it came.
      {"Error: unknown option '--x'", {"Error: unknown option '--x'"}, {}, false},
      {R"({"no_type":1})", {R"({"no_type":1})"}, {}, false},
  };
  for (const auto& c : cases) {
    const auto read = read_lines({c.line});
    EXPECT_EQ(read.out, c.out) << c.line;
    EXPECT_EQ(read.err, c.err) << c.line;
    EXPECT_EQ(read.failed, c.failed) << c.line;
  }
}

}  // namespace
}  // namespace tarvo
