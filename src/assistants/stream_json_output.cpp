/*
 * Turns the tool's JSON event lines into display lines, with state carried from one line to the
 * next. Streamed fragments gather in pending_ until a line break or a flush, and output that must
 * follow that text flushes it first. Once fragments have been seen, whole messages stop printing
 * their text, and an API error message already printed keeps a failed result from printing
 * another. Lines must be fed in order, with finish called last, or a final unfinished line may be
 * lost.
 */
#include "assistants/stream_json_output.h"

#include "platform/json.h"

namespace tarvo {
namespace {

const Json* member(const Json& value, std::string_view key) { return json_get(value, key); }

// Absent and non-string values both read as empty text, so callers can chain lookups on events of
// unexpected shape without checking each one.
std::string text_of(const Json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

// The argument that says what a tool does, by the names the tools give it.
std::string main_argument(const Json& input) {
  // The order is a priority: an input holding both "command" and "description" shows the command.
  // Empty strings are passed over in favour of a later key.
  for (const char* key : {"command", "file_path", "notebook_path", "path", "pattern", "url", "query", "description",
                          "prompt", "skill"}) {
    if (const Json* value = member(input, key); value && value->is_string() && !value->get<std::string>().empty()) {
      std::string text = value->get<std::string>();
      // One line per tool use: a many-line command shows its first line.
      if (const size_t end = text.find('\n'); end != std::string::npos) text = text.substr(0, end) + " …";
      return text;
    }
  }
  return "";
}

// Keeps blank lines inside the text but adds none for a closing line break: "a\n\nb\n" gives "a",
// "" and "b", and empty text gives nothing.
void add_lines(std::string_view text, bool error, std::vector<ReadableLine>& out) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) {
      if (!line.empty()) out.push_back({std::string(line), error});
      break;
    }
    out.push_back({std::string(line), error});
    start = end + 1;
  }
}

}  // namespace

// Fragments may break anywhere: "Hel" followed by "lo\nwor" emits "Hello" and leaves "wor"
// pending.
void StreamJsonReader::add_text(std::string_view text, std::vector<ReadableLine>& out) {
  for (;;) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    pending_.append(text.substr(0, end));
    out.push_back({std::move(pending_), false});
    // A moved-from string has an unspecified value, so it is cleared before the next fragment is
    // appended.
    pending_.clear();
    text.remove_prefix(end + 1);
  }
  pending_.append(text);
}

void StreamJsonReader::flush_text(std::vector<ReadableLine>& out) {
  if (pending_.empty()) return;
  out.push_back({std::move(pending_), false});
  pending_.clear();
}

void StreamJsonReader::finish(std::vector<ReadableLine>& out) { flush_text(out); }

void StreamJsonReader::read(std::string_view line, std::vector<ReadableLine>& out) {
  // The first character is tested so that plain text skips the parser; the empty error only marks
  // the line as not an event.
  auto parsed = line.empty() || line.front() != '{' ? Result<Json>(fail("")) : parse_json(line);
  if (!parsed || !parsed->is_object() || !member(*parsed, "type")) {
    flush_text(out);
    out.push_back({std::string(line), false});
    return;
  }
  const Json& event = *parsed;
  const std::string type = text_of(member(event, "type"));

  if (type == "stream_event") {
    const Json* inner = member(event, "event");
    if (!inner) return;
    const std::string inner_type = text_of(member(*inner, "type"));
    if (inner_type == "content_block_delta") {
      const Json* delta = member(*inner, "delta");
      if (delta && text_of(member(*delta, "type")) == "text_delta") {
        // Never reset, so from the first text fragment on, this reader takes whole-message text as
        // a repeat.
        streamed_ = true;
        add_text(text_of(member(*delta, "text")), out);
      }
    } else if (inner_type == "content_block_stop" || inner_type == "message_stop") {
      flush_text(out);
    }
    return;
  }

  if (type == "assistant") {
    const Json* message = member(event, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    // A message that stands for an API error (a refused key) is no answer.
    const bool api_error = member(event, "error") != nullptr;
    if (!content || !content->is_array()) return;
    for (const Json& block : *content) {
      const std::string block_type = text_of(member(block, "type"));
      // Error messages are printed even after streaming has begun.
      if (block_type == "text" && (api_error || !streamed_)) {
        flush_text(out);
        add_lines(text_of(member(block, "text")), api_error, out);
        if (api_error) error_shown_ = true;
      } else if (block_type == "tool_use") {
        flush_text(out);
        const Json* input = member(block, "input");
        const std::string argument = input ? main_argument(*input) : "";
        const std::string name = text_of(member(block, "name"));
        out.push_back({"→ " + name + (argument.empty() ? "" : ": " + argument), false});
      }
    }
    return;
  }

  if (type == "system" && text_of(member(event, "subtype")) == "api_retry") {
    const Json* status = member(event, "error_status");
    const Json* attempt = member(event, "attempt");
    const Json* most = member(event, "max_retries");
    std::string text = "Error de la API";
    if (status && status->is_number_integer()) text += " " + std::to_string(status->get<long long>());
    if (const std::string cause = text_of(member(event, "error")); !cause.empty()) text += " (" + cause + ")";
    // The count needs both numbers. With status 429, cause "rate_limit", attempt 2 and maximum 10
    // the line reads "Error de la API 429 (rate_limit), reintento 2/10".
    if (attempt && attempt->is_number_integer() && most && most->is_number_integer()) {
      text += ", reintento " + std::to_string(attempt->get<long long>()) + "/" +
              std::to_string(most->get<long long>());
    }
    flush_text(out);
    out.push_back({std::move(text), true});
    return;
  }

  if (type == "result") {
    flush_text(out);
    const Json* is_error = member(event, "is_error");
    // Either signal is enough: a true is_error, or a subtype that starts with "error".
    const bool error = (is_error && is_error->is_boolean() && is_error->get<bool>()) ||
                       (text_of(member(event, "subtype")).rfind("error", 0) == 0);
    if (!error) return;
    // Set before the early return below, so failed() is true even when the message was already
    // shown.
    failed_ = true;
    if (error_shown_) return;
    std::string text = text_of(member(event, "result"));
    // The errors list is used only when "result" gave no text; its strings are joined by line
    // breaks, which add_lines splits into separate lines again.
    if (const Json* errors = member(event, "errors"); text.empty() && errors && errors->is_array()) {
      for (const Json& each : *errors) {
        if (each.is_string()) text += (text.empty() ? "" : "\n") + each.get<std::string>();
      }
    }
    add_lines(text.empty() ? "La sesión de Claude Code terminó con error" : text, true, out);
    error_shown_ = true;
  }
}

}  // namespace tarvo
